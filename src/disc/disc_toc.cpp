/*
 * Turns the bytes of a disc's table into track positions, kinds and extents, and checks the table
 * for contradictions. No state is kept: each function works on the table it is handed, and only
 * SetEntryLba writes to it. CheckTocBounds has to pass a table before CheckTocEntries walks it,
 * because its limits of 1 to 99 keep every track's index, and the one after the last, within the
 * hundred entries.
 */
#include "disc_toc.h"

#include "common/console.h"

int TrackEntryIndex(const DiscTocImage& toc, unsigned trackNumber) {
  return static_cast<int>(trackNumber) - toc.FirstTrack;
}

int32_t EntryLba(const DiscTocImage& toc, int i) {
  const uint8_t* a = toc.TrackData[i].Address;
  // Each byte is widened before its shift, since a plain uint8_t promotes to int and one of 0x80
  // or more would be shifted into the sign bit. FF FF FF 6A gives -150.
  uint32_t value = (static_cast<uint32_t>(a[0]) << 24) | (static_cast<uint32_t>(a[1]) << 16) |
                   (static_cast<uint32_t>(a[2]) << 8) | static_cast<uint32_t>(a[3]);
  return static_cast<int32_t>(value);
}

void SetEntryLba(DiscTocImage* toc, int i, int32_t lba) {
  uint32_t value = static_cast<uint32_t>(lba);
  uint8_t* a = toc->TrackData[i].Address;
  a[0] = static_cast<uint8_t>(value >> 24);
  a[1] = static_cast<uint8_t>(value >> 16);
  a[2] = static_cast<uint8_t>(value >> 8);
  a[3] = static_cast<uint8_t>(value);
}

TrackKind EntryKind(const DiscTocImage& toc, int i) {
  return (toc.TrackData[i].AdrControl & kControlDataTrack) != 0 ? TrackKind::Data : TrackKind::Audio;
}

Extent TrackExtent(const DiscTocImage& toc, int i) {
  Extent extent;
  extent.start = EntryLba(toc, i);
  // The entry after the hundredth does not exist; the bounds check keeps
  // every walk off it, and this keeps a stray call off it too.
  if (i + 1 >= static_cast<int>(kTrackEntries)) {
    extent.end = kLastTrackEnd;
    return extent;
  }
  bool last = i == TrackEntryIndex(toc, toc.LastTrack);
  bool leadOutFollows = toc.TrackData[i + 1].TrackNumber == kLeadOutTrackNumber;
  // With tracks 1 to 3, entries 0 and 1 end where the next one starts; entry 2 ends at entry 3's
  // LBA only if that entry is numbered 0xAA.
  extent.end = last && !leadOutFollows ? kLastTrackEnd : EntryLba(toc, i + 1);
  return extent;
}

bool CheckTocBounds(const DiscTocImage& toc) {
  unsigned first = toc.FirstTrack;
  unsigned last = toc.LastTrack;
  // A first track after the last is no disc's table: a walk of it would
  // copy nothing and call that a success.
  if (first > last || first == 0 || last > 99) {
    Print("Invalid table of contents: tracks %u to %u\r\n", first, last);
    return false;
  }
  return true;
}

bool CheckTocEntries(const DiscTocImage& toc) {
  unsigned first = toc.FirstTrack;
  unsigned last = toc.LastTrack;
  for (unsigned n = first; n <= last; ++n) {
    int i = TrackEntryIndex(toc, n);
    unsigned listed = toc.TrackData[i].TrackNumber;
    // Tested before the general mismatch, which would catch it too, so that a LastTrack set too
    // high gets its own message.
    if (listed == kLeadOutTrackNumber) {
      Print("Invalid table of contents: entry %d is the lead-out, not track %u\r\n", i + 1, n);
      return false;
    }
    if (listed != n) {
      Print("Invalid table of contents: entry %d is for track %u, not track %u\r\n", i + 1, listed, n);
      return false;
    }
    long start = EntryLba(toc, i);
    if (start < 0) {
      Print("Invalid table of contents: track %u starts at sector %ld, before the program area\r\n", n, start);
      return false;
    }
    // An equal start is refused as well, since the earlier track would then have no sectors. The n
    // > first test keeps i - 1 from being -1.
    if (n > first && start <= EntryLba(toc, i - 1)) {
      Print("Invalid table of contents: track %u starts at sector %ld, not after track %u at sector %ld\r\n", n, start,
            n - 1, static_cast<long>(EntryLba(toc, i - 1)));
      return false;
    }
  }
  if (first > last) {
    return false;  // CheckTocBounds has said why
  }
  // With tracks 1 to 99 lastIndex is 98, so the lead-out sits in the final entry, 99.
  int lastIndex = TrackEntryIndex(toc, last);
  if (lastIndex + 1 < static_cast<int>(kTrackEntries) &&
      toc.TrackData[lastIndex + 1].TrackNumber == kLeadOutTrackNumber &&
      EntryLba(toc, lastIndex + 1) <= EntryLba(toc, lastIndex)) {
    Print("Invalid table of contents: the lead-out at sector %ld is not after track %u at sector %ld\r\n",
          static_cast<long>(EntryLba(toc, lastIndex + 1)), last, static_cast<long>(EntryLba(toc, lastIndex)));
    return false;
  }
  return true;
}
