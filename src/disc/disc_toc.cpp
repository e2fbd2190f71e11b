/*
 * Reads and checks the one table of contents in DiscToc, whose addresses are kept as big-endian
 * bytes and turned into signed LBAs on each access. Track numbers become entry indexes through
 * TrackEntryIndex, and neither it nor the entry accessors check a range. So CheckTocBounds has to
 * pass first, then CheckTocEntries, before the ranges from TrackExtent can be relied on.
 */
#include "disc_toc.h"

#include "common/console.h"

// All zero until it is filled, a state that CheckTocBounds refuses because FirstTrack is 0.
DiscTocImage DiscToc;

// With FirstTrack 3, track 5 is entry 2; a track below FirstTrack gives a negative index.
int TrackEntryIndex(unsigned trackNumber) { return static_cast<int>(trackNumber) - DiscToc.FirstTrack; }

int32_t EntryLba(int i) {
  const uint8_t* a = DiscToc.TrackData[i].Address;
  // Assembled unsigned, so that no shift runs into a sign bit; FF FF FF 6A comes out as -150.
  uint32_t value = (static_cast<uint32_t>(a[0]) << 24) | (static_cast<uint32_t>(a[1]) << 16) |
                   (static_cast<uint32_t>(a[2]) << 8) | static_cast<uint32_t>(a[3]);
  return static_cast<int32_t>(value);
}

void SetEntryLba(int i, int32_t lba) {
  uint32_t value = static_cast<uint32_t>(lba);
  uint8_t* a = DiscToc.TrackData[i].Address;
  a[0] = static_cast<uint8_t>(value >> 24);
  a[1] = static_cast<uint8_t>(value >> 16);
  a[2] = static_cast<uint8_t>(value >> 8);
  a[3] = static_cast<uint8_t>(value);
}

TrackKind EntryKind(int i) {
  return (DiscToc.TrackData[i].AdrControl & kControlDataTrack) != 0 ? TrackKind::Data : TrackKind::Audio;
}

Extent TrackExtent(int i) {
  Extent extent;
  extent.start = EntryLba(i);
  // The entry after the hundredth does not exist; the bounds check keeps
  // every walk off it, and this keeps a stray call off it too.
  if (i + 1 >= static_cast<int>(kTrackEntries)) {
    extent.end = kLastTrackEnd;
    return extent;
  }
  bool last = i == TrackEntryIndex(DiscToc.LastTrack);
  bool leadOutFollows = DiscToc.TrackData[i + 1].TrackNumber == kLeadOutTrackNumber;
  extent.end = last && !leadOutFollows ? kLastTrackEnd : EntryLba(i + 1);
  return extent;
}

int CheckTocBounds() {
  unsigned first = DiscToc.FirstTrack;
  unsigned last = DiscToc.LastTrack;
  // FirstTrack above LastTrack passes as a table without tracks, over which CheckTocEntries loops
  // zero times. With tracks 1 to 99 the last index is 98, which leaves entry 99 for the lead-out.
  if (first <= last && (first == 0 || last > 99)) {
    Print("Invalid table of contents: tracks %u to %u\r\n", first, last);
    return 1;
  }
  return 0;
}

int CheckTocEntries() {
  unsigned first = DiscToc.FirstTrack;
  unsigned last = DiscToc.LastTrack;
  for (unsigned n = first; n <= last; ++n) {
    int i = TrackEntryIndex(n);
    unsigned listed = DiscToc.TrackData[i].TrackNumber;
    if (listed == kLeadOutTrackNumber) {
      Print("Invalid table of contents: entry %d is the lead-out, not track %u\r\n", i + 1, n);
      return 1;
    }
    if (listed != n) {
      Print("Invalid table of contents: entry %d is for track %u, not track %u\r\n", i + 1, listed, n);
      return 1;
    }
    long start = EntryLba(i);
    if (start < 0) {
      Print("Invalid table of contents: track %u starts at sector %ld, before the program area\r\n", n, start);
      return 1;
    }
    // The n > first test has to come first: the first track has no entry i - 1.
    if (n > first && start <= EntryLba(i - 1)) {
      Print("Invalid table of contents: track %u starts at sector %ld, not after track %u at sector %ld\r\n", n, start,
            n - 1, static_cast<long>(EntryLba(i - 1)));
      return 1;
    }
  }
  if (first > last) {
    return 0;
  }
  int lastIndex = TrackEntryIndex(last);
  if (lastIndex + 1 < static_cast<int>(kTrackEntries) &&
      DiscToc.TrackData[lastIndex + 1].TrackNumber == kLeadOutTrackNumber &&
      EntryLba(lastIndex + 1) <= EntryLba(lastIndex)) {
    Print("Invalid table of contents: the lead-out at sector %ld is not after track %u at sector %ld\r\n",
          static_cast<long>(EntryLba(lastIndex + 1)), last, static_cast<long>(EntryLba(lastIndex)));
    return 1;
  }
  return 0;
}
