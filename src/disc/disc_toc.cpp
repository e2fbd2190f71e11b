#include "disc_toc.h"

#include "common/console.h"

DiscTocImage DiscToc;

int TrackEntryIndex(unsigned trackNumber) { return static_cast<int>(trackNumber) - DiscToc.FirstTrack; }

int32_t EntryLba(int i) {
  const uint8_t* a = DiscToc.TrackData[i].Address;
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
  if (first <= last && (first == 0 || last > 99)) {
    Print("Invalid table of contents: tracks %u to %u\r\n", first, last);
    return 1;
  }
  return 0;
}

