#include "capture.h"
#include "fake_disc.h"
#include "output/track_dump.h"
#include "support/golden.h"
#include "support/run_program.h"
#include "win32/win32.h"  // before the stand-ins, which use its types
#include "win32/stand_in_modules.h"

#include <gtest/gtest.h>

namespace {

// Track trackNumber of the fake disc, dumped into fileName.
int DumpPlanned(unsigned trackNumber, const std::string& fileName) {
  PlannedTrack track = PlanTrack(trackNumber, "");
  track.FileName = fileName;
  return DumpDataTrack(&track);
}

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

std::string Opening(unsigned track, const std::string& name) {
  return "Dumping ISO track #" + std::to_string(track) + " - " + name +
         "....00:00 elapsed  00:00 remaining    ";
}

// The display at sector lba of a track [start, end) with the clock stopped.
std::string At(int32_t start, int32_t end, int32_t lba) {
  char display[64];
  std::snprintf(display, sizeof display, "%02d%%  00:00 elapsed  00:00 remaining",
                static_cast<int>(100 * (lba - start) / (end - start)));
  return Update(display);
}

// Every update a track [start, end) shows before it reads sector stop.
std::string Updates(int32_t start, int32_t end, int32_t stop) {
  std::string shown;
  for (int32_t lba = start; lba <= stop && lba < end; ++lba) {
    if (lba % 100 == 0) shown += At(start, end, lba);
  }
  return shown;
}

struct Refused {
  int32_t first, last;
  uint8_t key, asc, ascq;
};

struct Disc {
  unsigned firstTrack;
  std::vector<FakeTrack> tracks;
  int32_t leadOut;
  std::vector<Refused> refused;
};

void Load(const Disc& disc) {
  SetFakeDisc(disc.firstTrack, disc.tracks, disc.leadOut);
  for (const Refused& r : disc.refused) RefuseSectors(r.first, r.last, r.key, r.asc, r.ascq);
}

Refused WrongType(int32_t first, int32_t last) { return {first, last, 0x05, 0x64, 0x00}; }
Refused Scratch(int32_t first, int32_t last) { return {first, last, 0x03, 0x11, 0x00}; }

// Tracks that end where the disc says they end: the next track's start,
// the lead-out, or sectors the drive refuses as not part of the track.
TEST_F(DataTrackTest, EachTrackIsCopiedToItsEnd) {
  struct Case {
    const char* what;
    Disc disc;
    unsigned track;
    int32_t start, end;  // the track's extent
    int32_t sectors;     // that reach the image, from start
  } cases[] = {
      {"up to the next track's start", {1, {{0, true}, {16, false}}, 40, {}}, 1, 0, 16, 16},
      {"the first track is 4: track 5 is the second entry", {4, {{0, true}, {30, true}, {90, false}}, 120, {}}, 5,
       30, 90, 60},
      {"the last track runs to the lead-out", {1, {{0, false}, {5, true}}, 130, {}}, 2, 5, 130, 125},
      {"a clean audio pause after the data", {1, {{0, true}, {300, false}}, 400, {WrongType(250, 299)}}, 1, 0,
       300, 250},
      {"run-out and pause written track at once, refused as scratches",
       {1, {{0, true}, {300, false}}, 400, {Scratch(148, 299)}}, 1, 0, 300, 148},
      {"the last track's two run-out sectors", {1, {{0, true}}, 200, {Scratch(198, 199)}}, 1, 0, 200, 198},
      {"start not below end", {1, {{20, true}, {20, true}}, 30, {}}, 1, 20, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.disc);
    std::string name = dir + "/t.iso";
    WriteFileBytes(name, std::string(100000, 'x'));  // emptied, then written anew
    int result = -9;
    Console console = Capture([&] { result = DumpPlanned(c.track, name); });
    EXPECT_EQ(0, result);
    EXPECT_BYTES_EQ(Opening(c.track, name) + Updates(c.start, c.end, c.start + c.sectors) + Closing(), console.out);
    EXPECT_BYTES_EQ("", console.err);
    EXPECT_TRUE(ReadFileBytes(name) == FakeSectors(c.start, c.start + c.sectors, true));
    size_t reads = static_cast<size_t>(c.sectors) + (c.start + c.sectors < c.end ? 1 : 0);
    ASSERT_EQ(reads, FakeReads().size());
    for (const FakeRead& read : FakeReads()) EXPECT_EQ(1, read.dataForm);
  }
}

// A sector of the track that cannot be read: the image keeps what came
// before it, the line names the sector and the drive's reason, no "done!".
TEST_F(DataTrackTest, ReadErrorLeavesTheTrackUnfinished) {
  struct Case {
    const char* what;
    Disc disc;
    int32_t end;  // of track 1
    int32_t at;
    std::string reason;
  } cases[] = {
      {"a scratch inside a track that is not the last", {1, {{0, true}, {300, false}}, 400, {Scratch(100, 100)}},
       300, 100, "medium error: unrecovered read error"},
      {"the sector before the run-out", {1, {{0, true}, {300, false}}, 400, {Scratch(147, 299)}}, 300, 147,
       "medium error: unrecovered read error"},
      {"the last track, three sectors before the lead-out", {1, {{0, true}}, 200, {Scratch(197, 199)}}, 200, 197,
       "medium error: unrecovered read error"},
      {"the track's first sector", {1, {{0, true}, {300, false}}, 400, {Scratch(0, 0)}}, 300, 0,
       "medium error: unrecovered read error"},
      {"a drive that fails", {1, {{0, true}, {300, false}}, 400, {{120, 120, 0x04, 0x44, 0x00}}}, 300, 120,
       "hardware error: internal target failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.disc);
    std::string name = dir + "/t.iso";
    int result = -9;
    Console console = Capture([&] { result = DumpPlanned(1, name); });
    EXPECT_EQ(1, result);
    EXPECT_BYTES_EQ(Opening(1, name) + Updates(0, c.end, c.at), console.out);
    EXPECT_BYTES_EQ("Read error in track 1 at sector " + std::to_string(c.at) + ": " + c.reason + "\r\n",
                    console.err);
    EXPECT_TRUE(ReadFileBytes(name) == FakeSectors(0, c.at, true));
    EXPECT_EQ(static_cast<size_t>(c.at) + 1, FakeReads().size());
  }
}

// Its first sector is not Mode 1: nothing of it is read, and no image
// stands for it, not even the file that was there.
TEST_F(DataTrackTest, TrackThatIsNotMode1LeavesNoImage) {
  SetFakeDisc(1, {{0, true}, {300, false}}, 400);
  RefuseSectors(0, 299, 0x05, 0x64, 0x00);
  std::string name = dir + "/kelpa01.iso";
  WriteFileBytes(name, "an older image");
  int result = -9;
  Console console = Capture([&] { result = DumpPlanned(1, name); });
  EXPECT_EQ(1, result);
  EXPECT_BYTES_EQ(Opening(1, name) + At(0, 300, 0), console.out);
  EXPECT_BYTES_EQ("Track 1 is not a Mode 1 data track\r\n", console.err);
  EXPECT_FALSE(FileExists(name));
  EXPECT_EQ(1u, FakeReads().size());
}

TEST_F(DataTrackTest, FileThatCannotBeCreatedReadsNothing) {
  SetFakeDisc(1, {{0, true}, {16, false}}, 40);
  std::string name = dir + "/missing/kelpa01.iso";
  int result = -9;
  Console console = Capture([&] { result = DumpPlanned(1, name); });
  EXPECT_EQ(1, result);
  EXPECT_BYTES_EQ(Opening(1, name), console.out);
  EXPECT_BYTES_EQ("Error creating file " + name + "\r\n" + name + ": No such file or directory\r\n", console.err);
  EXPECT_TRUE(FakeReads().empty());
}

}  // namespace
