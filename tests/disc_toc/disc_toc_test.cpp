#include "disc/disc_toc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The table under test, as a run holds it.
DiscTocImage DiscToc;

void ClearToc() { std::memset(&DiscToc, 0, sizeof DiscToc); }

void SetAddressBytes(int i, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  uint8_t* a = DiscToc.TrackData[i].Address;
  a[0] = b0;
  a[1] = b1;
  a[2] = b2;
  a[3] = b3;
}

struct Start {
  uint8_t control;
  int32_t lba;
};

// READ TOC format 0 as a drive answers it: the header, one entry for each
// track from the first, in order from the first byte of the table on, then
// the lead-out's entry; nothing after it. withLeadOut false: an answer cut
// off before the lead-out.
std::vector<uint8_t> DriveAnswer(uint8_t firstTrack, const std::vector<Start>& tracks, int32_t leadOut,
                                 bool withLeadOut = true) {
  std::vector<uint8_t> answer = {0, 0, firstTrack, static_cast<uint8_t>(firstTrack + tracks.size() - 1)};
  auto entry = [&](uint8_t number, uint8_t control, int32_t lba) {
    uint32_t a = static_cast<uint32_t>(lba);
    answer.insert(answer.end(), {0, static_cast<uint8_t>(0x10 | control), number, 0, static_cast<uint8_t>(a >> 24),
                                 static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)});
  };
  for (size_t k = 0; k < tracks.size(); ++k) {
    entry(static_cast<uint8_t>(firstTrack + k), tracks[k].control, tracks[k].lba);
  }
  if (withLeadOut) {
    entry(0xAA, tracks.back().control, leadOut);
  }
  answer[1] = static_cast<uint8_t>(answer.size() - 2);
  return answer;
}

void Receive(const std::vector<uint8_t>& answer) {
  ClearToc();
  std::memcpy(&DiscToc, answer.data(), answer.size());
}

TEST(DiscToc, AddressesAreBigEndianSigned) {
  struct Case {
    uint8_t b[4];
    int32_t lba;
  };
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
    EXPECT_EQ(EntryLba(DiscToc, 5), c.lba);
    ClearToc();
    SetEntryLba(&DiscToc, 5, c.lba);
    EXPECT_EQ(0, std::memcmp(DiscToc.TrackData[5].Address, c.b, 4)) << c.lba;
  }
}

// Only the data-track bit makes a track data: copy-permitted, pre-emphasis
// and four-channel audio tracks keep their audio.
TEST(DiscToc, KindFollowsTheDataTrackBit) {
  struct Case {
    uint8_t adrControl;
    TrackKind kind;
  };
  const Case cases[] = {
      {0x14, TrackKind::Data},  {0x10, TrackKind::Audio}, {0x12, TrackKind::Audio}, {0x11, TrackKind::Audio},
      {0x18, TrackKind::Audio}, {0x00, TrackKind::Audio}, {0x04, TrackKind::Data},  {0x16, TrackKind::Data},
      {0xF0, TrackKind::Audio}, {0x0F, TrackKind::Data},
  };
  for (const Case& c : cases) {
    ClearToc();
    DiscToc.TrackData[0].AdrControl = c.adrControl;
    EXPECT_EQ(EntryKind(DiscToc, 0), c.kind) << std::hex << int(c.adrControl);
  }
}

// Whatever number the disc's first track has, the drive lists it first:
// track n is found n - FirstTrack entries in, and the last one ends where
// the lead-out begins.
TEST(DiscToc, TracksAreFoundWhereTheDriveListsThem) {
  struct Extents {
    unsigned track;
    int32_t start, end;
    TrackKind kind;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> answer;
    std::vector<Extents> tracks;
  } cases[] = {
      {"tracks 1 to 3",
       DriveAnswer(1, {{4, 0}, {0, 300}, {0, 750}}, 1200),
       {{1, 0, 300, TrackKind::Data}, {2, 300, 750, TrackKind::Audio}, {3, 750, 1200, TrackKind::Audio}}},
      {"the first track is 4",
       DriveAnswer(4, {{4, 0}, {0, 300}, {0, 750}}, 1200),
       {{4, 0, 300, TrackKind::Data}, {5, 300, 750, TrackKind::Audio}, {6, 750, 1200, TrackKind::Audio}}},
      {"a single track", DriveAnswer(1, {{4, 0}}, 16000), {{1, 0, 16000, TrackKind::Data}}},
      {"a single track numbered 99", DriveAnswer(99, {{0, 150}}, 2000), {{99, 150, 2000, TrackKind::Audio}}},
      {"a start before its predecessor's: no sectors",
       DriveAnswer(1, {{4, 0}, {0, 700}, {0, 500}}, 900),
       {{1, 0, 700, TrackKind::Data}, {2, 700, 500, TrackKind::Audio}, {3, 500, 900, TrackKind::Audio}}},
      {"no lead-out: the last track is read until the drive refuses",
       DriveAnswer(2, {{4, 0}, {0, 300}}, 0, false),
       {{2, 0, 300, TrackKind::Data}, {3, 300, 999999, TrackKind::Audio}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Receive(c.answer);
    for (const Extents& t : c.tracks) {
      SCOPED_TRACE(t.track);
      int i = TrackEntryIndex(DiscToc, t.track);
      EXPECT_EQ(DiscToc.TrackData[i].TrackNumber, t.track);  // the drive's own number for that entry
      EXPECT_EQ(EntryKind(DiscToc, i), t.kind);
      EXPECT_EQ(TrackExtent(DiscToc, i).start, t.start);
      EXPECT_EQ(TrackExtent(DiscToc, i).end, t.end);
    }
  }
}

TEST(DiscToc, RefusesTablesThatNoDiscCanHold) {
  struct Case {
    uint8_t first, last;
    bool passes;
    const char* printed;
  };
  const Case cases[] = {
      {1, 3, true, ""},
      {1, 99, true, ""},
      {3, 5, true, ""},
      {5, 3, false, "Invalid table of contents: tracks 5 to 3\r\n"},  // no disc has no track
      {0, 0, false, "Invalid table of contents: tracks 0 to 0\r\n"},
      {0, 5, false, "Invalid table of contents: tracks 0 to 5\r\n"},
      {1, 100, false, "Invalid table of contents: tracks 1 to 100\r\n"},
      {2, 255, false, "Invalid table of contents: tracks 2 to 255\r\n"},
      {200, 100, false, "Invalid table of contents: tracks 200 to 100\r\n"},
  };
  for (const Case& c : cases) {
    ClearToc();
    DiscToc.FirstTrack = c.first;
    DiscToc.LastTrack = c.last;
    testing::internal::CaptureStdout();
    bool passes = CheckTocBounds(DiscToc);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(passes, c.passes) << int(c.first) << " " << int(c.last);
    EXPECT_EQ(printed, c.printed);
  }
}

// Tables whose tracks would give empty, overlapping or misplaced files are
// refused with what is wrong with them; sound ones, the first track's
// number whatever it is, pass.
TEST(DiscToc, RefusesTablesThatLie) {
  const std::string bad = "Invalid table of contents: ";
  struct Case {
    const char* what;
    std::vector<uint8_t> answer;
    std::string printed;  // empty: let through
  } cases[] = {
      {"a sound table", DriveAnswer(1, {{4, 0}, {0, 300}, {0, 750}}, 1200), ""},
      {"from track 4 on", DriveAnswer(4, {{4, 0}, {0, 300}}, 1200), ""},
      {"no lead-out listed", DriveAnswer(1, {{4, 0}, {0, 300}}, 0, false), ""},
      {"overlapping starts", DriveAnswer(1, {{4, 0}, {0, 700}, {0, 500}}, 900),
       bad + "track 3 starts at sector 500, not after track 2 at sector 700\r\n"},
      {"two tracks at one start", DriveAnswer(1, {{4, 0}, {0, 300}, {0, 300}}, 900),
       bad + "track 3 starts at sector 300, not after track 2 at sector 300\r\n"},
      {"a lead-out before the last start", DriveAnswer(1, {{4, 0}, {0, 300}}, 200),
       bad + "the lead-out at sector 200 is not after track 2 at sector 300\r\n"},
      {"a lead-out at the last start", DriveAnswer(1, {{4, 0}}, 0),
       bad + "the lead-out at sector 0 is not after track 1 at sector 0\r\n"},
      {"a start before the program area", DriveAnswer(1, {{4, -150}, {0, 300}}, 900),
       bad + "track 1 starts at sector -150, before the program area\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Receive(c.answer);
    testing::internal::CaptureStdout();
    bool passes = CheckTocEntries(DiscToc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(passes, c.printed.empty());
  }
  // LastTrack past the tracks listed: the lead-out's entry stands where
  // track 4's should.
  Receive(DriveAnswer(1, {{4, 0}, {0, 300}, {0, 750}}, 1200));
  DiscToc.LastTrack = 5;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CheckTocEntries(DiscToc));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), bad + "entry 4 is the lead-out, not track 4\r\n");
  // An entry that carries another track's number.
  Receive(DriveAnswer(1, {{4, 0}, {0, 300}, {0, 750}}, 1200));
  DiscToc.TrackData[1].TrackNumber = 3;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CheckTocEntries(DiscToc));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), bad + "entry 2 is for track 3, not track 2\r\n");
}

}  // namespace
