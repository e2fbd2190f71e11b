#include "capture.h"
#include "fake_disc.h"
#include "output/track_dump.h"
#include "support/golden.h"
#include "support/run_program.h"
#include "win32/win32.h"  // before the stand-ins, which use its types
#include "win32/stand_in_modules.h"

#include <gtest/gtest.h>

namespace {

DWORD StoppedClock() { return 0; }

class DataTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStandInTickCount(StoppedClock);
    dir = MakeTempDir("data_track");
  }
  void TearDown() override { SetStandInTickCount(nullptr); }
  std::string dir;
};

const char kAtZero[] = "00%  00:00 elapsed  00:00 remaining";

std::string Opening(unsigned track, const std::string& name) {
  return "Dumping ISO track #" + std::to_string(track) + " - " + name +
         "....00:00 elapsed  00:00 remaining    ";
}

TEST_F(DataTrackTest, CopiesTheSectorsOfItsOwnTrack) {
  // Tracks 1-4; track 3 is entry 2 and runs from 16 to 40.
  SetFakeDisc(1, {{0, true}, {10, false}, {16, true}, {40, true}});
  std::string name = dir + "/kelpa03.iso";
  WriteFileBytes(name, std::string(100000, 'x'));  // emptied, then written anew
  int result = -9;
  Console console = Capture([&] { result = DumpDataTrack(3, name.c_str()); });
  EXPECT_EQ(0, result);
  EXPECT_BYTES_EQ(Opening(3, name) + Closing(), console.out);
  EXPECT_EQ("", console.err);
  EXPECT_TRUE(ReadFileBytes(name) == FakeSectors(16, 40, true));
  ASSERT_EQ(24u, FakeReads().size());
  for (const FakeRead& read : FakeReads()) {
    EXPECT_EQ(1, read.dataForm);
  }
}

TEST_F(DataTrackTest, EndsAtTheFirstRefusedSector) {
  struct Case {
    const char* what;
    std::vector<FakeTrack> tracks;
    int32_t index, refuseFrom;
    size_t reads, sectors;
    std::string display;
  } cases[] = {
      {"from 0 to 16: one update, before the first read", {{0, true}, {16, false}}, 0, INT32_MAX, 16, 16,
       Update(kAtZero)},
      {"refused in the middle", {{0, true}, {300, false}}, 0, 250, 251, 250,
       Update(kAtZero) + Update("33%  00:00 elapsed  00:00 remaining") +
           Update("66%  00:00 elapsed  00:00 remaining")},
      {"last track, read until the drive refuses", {{0, false}, {5, true}}, 1, 130, 126, 125,
       Update("00%  00:00 elapsed  00:00 remaining")},
      {"start not below end: no read", {{20, true}, {20, true}}, 0, INT32_MAX, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SetFakeDisc(1, c.tracks, c.refuseFrom);
    std::string name = dir + "/t.iso";
    int result = -9;
    Console console = Capture([&] { result = DumpDataTrack(c.index + 1, name.c_str()); });
    int32_t start = c.tracks[c.index].lba;
    EXPECT_EQ(0, result) << c.what;
    EXPECT_BYTES_EQ(Opening(c.index + 1, name) + c.display + Closing(), console.out) << c.what;
    EXPECT_EQ(c.reads, FakeReads().size()) << c.what;
    EXPECT_TRUE(ReadFileBytes(name) == FakeSectors(start, start + static_cast<int32_t>(c.sectors), true))
        << c.what;
  }
}

TEST_F(DataTrackTest, FileThatCannotBeCreatedReadsNothing) {
  SetFakeDisc(1, {{0, true}, {16, false}});
  std::string name = dir + "/missing/kelpa01.iso";
  int result = -9;
  Console console = Capture([&] { result = DumpDataTrack(1, name.c_str()); });
  EXPECT_EQ(1, result);
  EXPECT_BYTES_EQ(Opening(1, name), console.out);
  EXPECT_BYTES_EQ("Error creating file " + name + "\r\n", console.err);
  EXPECT_TRUE(FakeReads().empty());
}

TEST_F(DataTrackTest, WriteErrorGivesTheTrackUp) {
  // One block stays in the stream's buffer until the close; many overflow
  // it while the track is copied.
  for (int32_t sectors : {1, 40}) {
    SetFakeDisc(1, {{0, true}, {sectors, false}});
    int result = -9;
    Console console = Capture([&] { result = DumpDataTrack(1, "/dev/full"); });
    EXPECT_EQ(1, result) << sectors;
    EXPECT_EQ(std::string::npos, console.out.find("done!")) << sectors;
    EXPECT_BYTES_EQ("Output file write error\r\n", console.err) << sectors;
  }
}

}  // namespace
