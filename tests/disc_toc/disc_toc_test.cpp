#include "disc/disc_toc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void ClearToc() { std::memset(&DiscToc, 0, sizeof DiscToc); }

void SetAddressBytes(int i, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  uint8_t* a = DiscToc.TrackData[i].Address;
  a[0] = b0; a[1] = b1; a[2] = b2; a[3] = b3;
}

TEST(DiscToc, LayoutMatchesTheDriveAnswer) {
  ClearToc();
  auto* bytes = reinterpret_cast<uint8_t*>(&DiscToc);
  DiscToc.TrackData[2].AdrControl = 0x14;
  SetEntryLba(2, 300);
  // Track 3 (entry 2): Control byte at 8n - 3, Address at 8n .. 8n + 3.
  EXPECT_EQ(bytes[8 * 3 - 3], 0x14);
  EXPECT_EQ(bytes[8 * 3 + 2], 0x01);
  EXPECT_EQ(bytes[8 * 3 + 3], 0x2C);
}

TEST(DiscToc, AddressesAreBigEndianSigned) {
  struct Case { uint8_t b[4]; int32_t lba; };
  const Case cases[] = {
      {{0x00, 0x00, 0x01, 0x2C}, 300},
      {{0xFF, 0xFF, 0xFF, 0x6A}, -150},
      {{0x00, 0x04, 0x65, 0x00}, 288000},
      {{0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
      {{0x80, 0x00, 0x00, 0x00}, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    ClearToc();
    SetAddressBytes(5, c.b[0], c.b[1], c.b[2], c.b[3]);
    EXPECT_EQ(EntryLba(5), c.lba);
    ClearToc();
    SetEntryLba(5, c.lba);
    EXPECT_EQ(0, std::memcmp(DiscToc.TrackData[5].Address, c.b, 4)) << c.lba;
  }
}

// Only the data-track bit makes a track data: copy-permitted, pre-emphasis
// and four-channel audio tracks keep their audio.
TEST(DiscToc, KindFollowsTheDataTrackBit) {
  struct Case { uint8_t adrControl; TrackKind kind; };
  const Case cases[] = {
      {0x14, TrackKind::Data}, {0x10, TrackKind::Audio}, {0x12, TrackKind::Audio},
      {0x11, TrackKind::Audio}, {0x18, TrackKind::Audio}, {0x00, TrackKind::Audio},
      {0x04, TrackKind::Data}, {0x16, TrackKind::Data}, {0xF0, TrackKind::Audio},
      {0x0F, TrackKind::Data},
  };
  for (const Case& c : cases) {
    ClearToc();
    DiscToc.TrackData[0].AdrControl = c.adrControl;
    EXPECT_EQ(EntryKind(0), c.kind) << std::hex << int(c.adrControl);
  }
}

TEST(DiscToc, ExtentsRunToTheNextTrackAndTheLastToTheFixedEnd) {
  ClearToc();
  DiscToc.FirstTrack = 1;
  DiscToc.LastTrack = 3;
  SetEntryLba(0, 0);
  SetEntryLba(1, 300);
  SetEntryLba(2, 750);
  SetEntryLba(3, 1200);  // the lead-out is never an end
  EXPECT_EQ(TrackExtent(0).start, 0);
  EXPECT_EQ(TrackExtent(0).end, 300);
  EXPECT_EQ(TrackExtent(1).start, 300);
  EXPECT_EQ(TrackExtent(1).end, 750);
  EXPECT_EQ(TrackExtent(2).start, 750);
  EXPECT_EQ(TrackExtent(2).end, 999999);

  // FirstTrack 3, LastTrack 5: entries 2, 3 and 4; track 5 is the last.
  DiscToc.FirstTrack = 3;
  DiscToc.LastTrack = 5;
  SetEntryLba(3, 700);  // before its predecessor: entry 2 gets no sectors
  SetEntryLba(4, 900);
  EXPECT_EQ(TrackExtent(2).end, 700);
  EXPECT_GE(TrackExtent(2).start, TrackExtent(2).end);
  EXPECT_EQ(TrackExtent(3).end, 900);
  EXPECT_EQ(TrackExtent(4).end, 999999);

  // A single track is the last one.
  DiscToc.FirstTrack = DiscToc.LastTrack = 1;
  EXPECT_EQ(TrackExtent(0).end, 999999);
}

TEST(DiscToc, RefusesTablesThatNoDiscCanHold) {
  struct Case { uint8_t first, last; int result; const char* printed; };
  const Case cases[] = {
      {1, 3, 0, ""},
      {1, 99, 0, ""},
      {3, 5, 0, ""},
      {5, 3, 0, ""},  // an empty walk reads no entry
      {0, 0, 1, "Invalid table of contents: tracks 0 to 0\r\n"},
      {0, 5, 1, "Invalid table of contents: tracks 0 to 5\r\n"},
      {1, 100, 1, "Invalid table of contents: tracks 1 to 100\r\n"},
      {2, 255, 1, "Invalid table of contents: tracks 2 to 255\r\n"},
      {200, 100, 0, ""},
  };
  for (const Case& c : cases) {
    ClearToc();
    DiscToc.FirstTrack = c.first;
    DiscToc.LastTrack = c.last;
    testing::internal::CaptureStdout();
    int result = CheckTocBounds();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << int(c.first) << " " << int(c.last);
    EXPECT_EQ(printed, c.printed);
  }
}

}  // namespace
