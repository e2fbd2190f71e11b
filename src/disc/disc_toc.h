// The disc's table of contents: the READ TOC format-0 answer, byte for byte,
// which is also the layout of Windows' CDROM_TOC. A run holds one, DiscToc
// in main, filled once by ReadToc and only read after that; every helper
// here is handed the table it reads.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TrackKind { Audio, Data };

struct TrackEntry {
  uint8_t Reserved;
  uint8_t AdrControl;  // Adr in bits 7-4, Control in bits 3-0
  uint8_t TrackNumber;
  uint8_t Reserved2;
  uint8_t Address[4];  // after filling: the start LBA, big-endian, signed
};

constexpr size_t kTrackEntries = 100;

struct DiscTocImage {
  uint8_t Length[2];  // big-endian; nothing reads it
  uint8_t FirstTrack;
  uint8_t LastTrack;
  TrackEntry TrackData[kTrackEntries];
};

constexpr size_t kDiscTocSize = 804;
static_assert(sizeof(TrackEntry) == 8, "TrackEntry is 8 bytes");
static_assert(sizeof(DiscTocImage) == kDiscTocSize, "DiscToc is 804 bytes");
static_assert(offsetof(DiscTocImage, FirstTrack) == 2, "FirstTrack at 2");
static_assert(offsetof(DiscTocImage, LastTrack) == 3, "LastTrack at 3");
static_assert(offsetof(DiscTocImage, TrackData) == 4, "TrackData at 4");
static_assert(offsetof(TrackEntry, AdrControl) == 1, "Adr/Control at 1");
static_assert(offsetof(TrackEntry, TrackNumber) == 2, "TrackNumber at 2");
static_assert(offsetof(TrackEntry, Address) == 4, "Address at 4");

// The lead-out's entry follows the last track's and carries this number.
constexpr uint8_t kLeadOutTrackNumber = 0xAA;

// Where the last track ends when the table has no lead-out entry: beyond any
// disc, so that the track is read until the drive refuses a sector.
constexpr int32_t kLastTrackEnd = 999999;

// Data-track bit of the Control field. Copy-permitted (0x02), pre-emphasis
// (0x01) and four-channel (0x08) are attributes of audio tracks.
constexpr uint8_t kControlDataTrack = 0x04;
constexpr uint8_t kControlFourChannel = 0x08;
constexpr uint8_t kControlCopyPermitted = 0x02;
constexpr uint8_t kControlPreEmphasis = 0x01;

// The index in TrackData of the entry of track trackNumber: the drive lists
// the tracks from FirstTrack on, so trackNumber - FirstTrack. Every walk over
// the tracks finds its entries through this.
int TrackEntryIndex(const DiscTocImage& toc, unsigned trackNumber);

// The start LBA in entry i (0-99): Address bytes, the first most significant.
int32_t EntryLba(const DiscTocImage& toc, int i);

// Stores lba into entry i's Address bytes, bits 31-24 first.
void SetEntryLba(DiscTocImage* toc, int i, int32_t lba);

// Data when the entry's Control field has the data-track bit, else Audio.
TrackKind EntryKind(const DiscTocImage& toc, int i);

// The sectors of the track at entry i: start <= LBA < end. end is the next
// entry's LBA: the next track's start, or for the last track the lead-out's;
// kLastTrackEnd for a last track that no lead-out entry follows.
struct Extent {
  int32_t start;
  int32_t end;
};
Extent TrackExtent(const DiscTocImage& toc, int i);

// Refuses a table that no disc can hold before anything walks it: when
// FirstTrack is after LastTrack, FirstTrack is 0 or LastTrack is above 99,
// prints "Invalid table of contents: tracks %u to %u\r\n".
// true: the table may be walked; false: refused.
bool CheckTocBounds(const DiscTocImage& toc);

// Refuses a table that lies about the disc, once its addresses are LBAs and
// CheckTocBounds has passed it, with one line on standard output:
// "Invalid table of contents: " and
//   "entry N is for track X, not track Y" (entry N counted from 1),
//   "entry N is the lead-out, not track Y" (LastTrack past the tracks),
//   "track N starts at sector L, before the program area",
//   "track N starts at sector L, not after track M at sector K",
//   "the lead-out at sector L is not after track N at sector K",
// then "\r\n". A table with no lead-out entry after its last track is let
// through: its last track is read until the drive refuses a sector.
// true: every track has sectors, in disc order; false: refused.
bool CheckTocEntries(const DiscTocImage& toc);
