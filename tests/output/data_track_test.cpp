#include "capture.h"
#include "fake_disc.h"
#include "output/track_dump.h"
#include "support/folder_listing.h"
#include "support/golden.h"
#include "support/run_program.h"
#include "win32/win32.h"  // before the stand-ins, which use its types
#include "win32/stand_in_modules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

FakeDisc fake;

// Track trackNumber of the fake disc, dumped into fileName.
bool DumpPlanned(unsigned trackNumber, const std::string& fileName) {
  PlannedTrack track = PlanTrack(fake.Toc(), trackNumber, "");
  track.FileName = fileName;
  return DumpDataTrack(fake, &track);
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
  return "Dumping ISO track #" + std::to_string(track) + " - " + name + "....00:00 elapsed  00:00 remaining    ";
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
    if (lba % 100 == 0) {
      shown += At(start, end, lba);
    }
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
  fake.Set(disc.firstTrack, disc.tracks, disc.leadOut);
  for (const Refused& r : disc.refused) {
    fake.Refuse(r.first, r.last, r.key, r.asc, r.ascq);
  }
}

Refused WrongType(int32_t first, int32_t last) { return {first, last, 0x05, 0x64, 0x00}; }
Refused Scratch(int32_t first, int32_t last) { return {first, last, 0x03, 0x11, 0x00}; }

// The sectors from start to end (exclusive) as the image holds them, with
// 2048 zero bytes in place of each sector from the list that did not read.
std::string ImageOf(int32_t start, int32_t end, const std::vector<std::pair<int32_t, int32_t>>& zeroed = {}) {
  std::string bytes = FakeSectors(start, end, true);
  for (const auto& run : zeroed) {
    for (int32_t lba = run.first; lba <= run.second; ++lba) {
      bytes.replace(static_cast<size_t>(lba - start) * 2048, 2048, std::string(2048, '\0'));
    }
  }
  return bytes;
}

// Tracks that end where the disc says they end: the next track's start,
// the lead-out, the next track's pause that the drive refuses as of
// another kind, or the two run-out sectors of a disc written track at once.
TEST_F(DataTrackTest, EachTrackIsCopiedToItsEnd) {
  struct Case {
    const char* what;
    Disc disc;
    unsigned track;
    int32_t start, end;  // the track's extent
    int32_t sectors;     // that reach the image, from start
    size_t reads;        // in order from start
    // and the reads after a refusal of another kind that look for data
    // further on: three next sectors and four spread to the track's end
    size_t probes = 0;
    std::string err = "";  // a run of medium errors taken for the track's end is said
  } cases[] = {
      {"up to the next track's start", {1, {{0, true}, {16, false}}, 40, {}}, 1, 0, 16, 16, 16},
      {"the first track is 4: track 5 is the second entry",
       {4, {{0, true}, {30, true}, {90, false}}, 120, {}},
       5,
       30,
       90,
       60,
       60},
      {"the last track runs to the lead-out", {1, {{0, false}, {5, true}}, 130, {}}, 2, 5, 130, 125, 125},
      {"a pressed disc: the audio pause is refused at once",
       {1, {{0, true}, {300, false}}, 400, {WrongType(150, 299)}},
       1,
       0,
       300,
       150,
       151,
       7},
      {"a refusal of another kind late in the pause",
       {1, {{0, true}, {300, false}}, 400, {WrongType(250, 299)}},
       1,
       0,
       300,
       250,
       251,
       7},
      // A pause longer than two seconds, as some pressed discs have.
      {"a pressed disc with a longer pause",
       {1, {{0, true}, {400, false}}, 500, {WrongType(133, 399)}},
       1,
       0,
       400,
       133,
       134,
       7},
      {"track at once: two run-out sectors, then the audio pause",
       {1, {{0, true}, {300, false}}, 400, {Scratch(148, 149), WrongType(150, 299)}},
       1,
       0,
       300,
       148,
       150,
       0,
       "Track 1 ends at sector 148: sectors 148 to 149 (2 sectors) could not be read (medium error: unrecovered read "
       "error), which may be the track's run-out\r\n"},
      {"track at once: run-out and pause all refused as scratches",
       {1, {{0, true}, {300, false}}, 400, {Scratch(148, 299)}},
       1,
       0,
       300,
       148,
       150,
       0,
       "Track 1 ends at sector 148: sectors 148 to 149 (2 sectors) could not be read (medium error: unrecovered read "
       "error), which may be the track's run-out\r\n"},
      // The pause of a data track is data too: it reads, and is not the
      // data of this track.
      {"track at once before another data track",
       {1, {{0, true}, {300, true}}, 400, {Scratch(148, 149)}},
       1,
       0,
       300,
       148,
       150,
       0,
       "Track 1 ends at sector 148: sectors 148 to 149 (2 sectors) could not be read (medium error: unrecovered read "
       "error), which may be the track's run-out\r\n"},
      {"the last track's two run-out sectors",
       {1, {{0, true}}, 200, {Scratch(198, 199)}},
       1,
       0,
       200,
       198,
       200,
       0,
       "Track 1 ends at sector 198: sectors 198 to 199 (2 sectors) could not be read (medium error: unrecovered read "
       "error), which may be the track's run-out\r\n"},
      // 151 refused sectors, all in the window but not from its start: more
      // than give up a track, yet they are its end, as the extent ends first.
      {"a run of the run-out window past the give-up count",
       {1, {{0, true}, {300, false}}, 400, {Scratch(149, 299)}},
       1,
       0,
       300,
       149,
       300,
       0,
       "Track 1 ends at sector 149: sectors 149 to 299 (151 sectors) could not be read (medium error: unrecovered read "
       "error), which may be the track's run-out\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.disc);
    std::string name = dir + "/t.iso";
    WriteFileBytes(name, std::string(100000, 'x'));  // emptied, then written anew
    bool result = false;
    Console console = Capture([&] { result = DumpPlanned(c.track, name); });
    EXPECT_TRUE(result);
    int32_t lastRead = c.start + static_cast<int32_t>(c.reads) - 1;
    EXPECT_BYTES_EQ(Opening(c.track, name) + Updates(c.start, c.end, lastRead) + Closing(), console.out);
    EXPECT_BYTES_EQ(c.err, console.err);
    EXPECT_TRUE(ReadFileBytes(name) == ImageOf(c.start, c.start + c.sectors));
    ASSERT_EQ(c.reads + c.probes, fake.Reads().size());
    for (const FakeRead& read : fake.Reads()) {
      EXPECT_EQ(SectorForm::UserData, read.form);
    }
  }
}

// Sectors of the track that cannot be read: the image holds 2048 zero
// bytes in place of each and every other sector of the track, each run is
// named on one line with the drive's reason, and there is no "done!": the
// image is kept as NAME.part.
TEST_F(DataTrackTest, UnreadableSectorsCostOnlyThemselves) {
  const std::string scratch = ": medium error: unrecovered read error\r\n";
  struct Case {
    const char* what;
    Disc disc;
    int32_t end;      // of track 1
    int32_t sectors;  // in the image, from 0
    std::vector<std::pair<int32_t, int32_t>> zeroed;
    size_t reads;   // in order from 0, then the probes for data after a refusal of another kind,
    size_t probes;  // and the volume descriptor (sector 16), read ahead when a refusal comes before it
    std::string err;
  } cases[] = {
      {"one scratch inside the track",
       {1, {{0, true}, {300, false}}, 400, {Scratch(100, 100), WrongType(150, 299)}},
       300,
       150,
       {{100, 100}},
       151,
       7,
       "Read error in track 1 at sector 100" + scratch},
      {"a run of scratches",
       {1, {{0, true}, {300, false}}, 400, {Scratch(100, 109), WrongType(150, 299)}},
       300,
       150,
       {{100, 109}},
       151,
       7,
       "Read errors in track 1 at sectors 100 to 109 (10 sectors)" + scratch},
      {"two runs and a drive that fails",
       {1, {{0, true}, {300, false}}, 400, {Scratch(10, 11), {120, 120, 0x04, 0x44, 0x00}, WrongType(150, 299)}},
       300,
       150,
       {{10, 11}, {120, 120}},
       151,
       8,
       "Read errors in track 1 at sectors 10 to 11 (2 sectors)" + scratch +
           "Read error in track 1 at sector 120: hardware error: internal target failure\r\n"},
      {"a sector of another mode inside the track",
       {1, {{0, true}, {3000, false}}, 3100, {WrongType(500, 500)}},
       3000,
       3000,
       {{500, 500}},
       3000,
       1,
       "Read error in track 1 at sector 500: illegal request: illegal mode for this track\r\n"},
      {"a sector of another mode in the run-out window, data after it",
       {1, {{0, true}, {300, false}}, 400, {WrongType(148, 148), WrongType(150, 299)}},
       300,
       150,
       {{148, 148}},
       151,
       8,
       "Read error in track 1 at sector 148: illegal request: illegal mode for this track\r\n"},
      {"the track's first sector",
       {1, {{0, true}, {300, false}}, 400, {Scratch(0, 0), WrongType(150, 299)}},
       300,
       150,
       {{0, 0}},
       151,
       8,
       "Read error in track 1 at sector 0" + scratch},
      // In the window where a track can end, a refusal that data follows
      // was a scratch.
      {"a scratch in the last 152 sectors, data after it",
       {1, {{0, true}, {1000, true}}, 1100, {Scratch(848, 848)}},
       1000,
       1000,
       {{848, 848}},
       1000,
       0,
       "Read error in track 1 at sector 848" + scratch},
      {"scratches in the audio pause's window, data after them",
       {1, {{0, true}, {300, false}}, 400, {Scratch(200, 203), WrongType(250, 299)}},
       300,
       250,
       {{200, 203}},
       251,
       7,
       "Read errors in track 1 at sectors 200 to 203 (4 sectors)" + scratch},
      {"one run-out sector refused, the other read",
       {1, {{0, true}, {300, false}}, 400, {Scratch(148, 148), WrongType(150, 299)}},
       300,
       150,
       {{148, 148}},
       151,
       7,
       "Read error in track 1 at sector 148" + scratch},
      {"scratches up to the run-out",
       {1, {{0, true}, {300, false}}, 400, {Scratch(140, 299)}},
       300,
       148,
       {{140, 147}},
       150,
       0,
       "Read errors in track 1 at sectors 140 to 147 (8 sectors)" + scratch +
           "Track 1 ends at sector 148: sectors 148 to 149 (2 sectors) could not be read (medium error: unrecovered "
           "read error), which may be the track's run-out\r\n"},
      {"the last track, three sectors before the lead-out",
       {1, {{0, true}}, 200, {Scratch(197, 199)}},
       200,
       198,
       {{197, 197}},
       200,
       0,
       "Read error in track 1 at sector 197" + scratch +
           "Track 1 ends at sector 198: sectors 198 to 199 (2 sectors) could not be read (medium error: unrecovered "
           "read error), which may be the track's run-out\r\n"},
      {"149 in a row, then the track reads again",
       {1, {{0, true}, {1000, false}}, 1100, {Scratch(100, 248), WrongType(850, 999)}},
       1000,
       850,
       {{100, 248}},
       851,
       7,
       "Read errors in track 1 at sectors 100 to 248 (149 sectors)" + scratch},
      {"150 in a row: the track is given up",
       {1, {{0, true}, {1000, false}}, 1100, {Scratch(100, 400)}},
       1000,
       250,
       {{100, 249}},
       250,
       0,
       "Read errors in track 1 at sectors 100 to 249 (150 sectors)" + scratch +
           "Track 1 given up at sector 249: 150 sectors in a row could not be read\r\n"},
      {"the disc is changed",
       {1, {{0, true}, {300, false}}, 400, {{100, 999, 0x06, 0x28, 0x00}}},
       300,
       100,
       {},
       101,
       0,
       "Read error in track 1 at sector 100: the disc in the drive was changed\r\n"},
      {"the disc is taken out",
       {1, {{0, true}, {300, false}}, 400, {{100, 999, 0x02, 0x3A, 0x00}}},
       300,
       100,
       {},
       101,
       0,
       "Read error in track 1 at sector 100: no disc in the drive\r\n"},
      // The refusals before it were in the run-out window, not yet judged:
      // the disc going keeps them in the image as sectors that did not read.
      {"the disc is taken out after refusals in the run-out window",
       {1, {{0, true}, {300, false}}, 400, {Scratch(200, 204), {205, 999, 0x02, 0x3A, 0x00}}},
       300,
       205,
       {{200, 204}},
       206,
       0,
       "Read errors in track 1 at sectors 200 to 204 (5 sectors)" + scratch +
           "Read error in track 1 at sector 205: no disc in the drive\r\n"},
      {"a short track whose every sector is refused",
       {1, {{0, true}, {100, false}}, 200, {Scratch(0, 99)}},
       100,
       0,
       {},
       2,
       1,
       "Read error in track 1 at sector 0" + scratch},
      {"a track the drive ends at its first sector",
       {1, {{0, true}, {100, false}}, 200, {WrongType(1, 99), {0, 0, 0x05, 0x21, 0x00}}},
       100,
       0,
       {},
       1,
       1,
       "Read error in track 1 at sector 0: illegal request: logical block address out of range\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.disc);
    std::string name = dir + "/t.iso";
    bool result = false;
    Console console = Capture([&] { result = DumpPlanned(1, name); });
    EXPECT_FALSE(result);
    EXPECT_BYTES_EQ(Opening(1, name) + Updates(0, c.end, static_cast<int32_t>(c.reads) - 1) + "\r\n", console.out);
    EXPECT_BYTES_EQ(c.err + name + ".part: kept, not whole\r\n", console.err);
    EXPECT_FALSE(FileExists(name));
    EXPECT_TRUE(ReadFileBytes(name + ".part") == ImageOf(0, c.sectors, c.zeroed))
        << ReadFileBytes(name + ".part").size() / 2048 << " sectors";
    EXPECT_EQ(c.reads + c.probes, fake.Reads().size());
  }
}

// A data track's own file system says where its data end: every sector
// before that end is data, so any refusal there is a read error; the copy
// stops at that end, and whatever lies past it (a run-out, a pause) is not
// read. A pressed disc and one written track at once, the same sectors
// refused, are told apart so.
TEST_F(DataTrackTest, FileSystemSaysWhereTheDataEnd) {
  const std::string scratch = ": medium error: unrecovered read error\r\n";
  const std::string otherMode = ": illegal request: illegal mode for this track\r\n";
  struct Case {
    const char* what;
    Disc disc;
    uint32_t volumeSpaceSize;  // in the descriptor at the track's start + 16
    int32_t sectors;           // in the image, from the track's start
    std::vector<std::pair<int32_t, int32_t>> zeroed;
    size_t reads;
    std::string err;  // empty: done!
  } cases[] = {
      {"the last sector of a pressed disc's track",
       {1, {{0, true}, {1000, false}}, 1100, {Scratch(999, 999)}},
       1000,
       1000,
       {{999, 999}},
       1000,
       "Read error in track 1 at sector 999" + scratch},
      // Past the give-up count too: the track is given up, never ended.
      {"its last 151 sectors",
       {1, {{0, true}, {1000, false}}, 1100, {Scratch(849, 999)}},
       1000,
       999,
       {{849, 998}},
       999,
       "Read errors in track 1 at sectors 849 to 998 (150 sectors)" + scratch +
           "Track 1 given up at sector 998: 150 sectors in a row could not be read\r\n"},
      // Refused at once, so no count of them gives up; nothing probes.
      {"a long run of another mode, data after it",
       {1, {{0, true}, {3000, false}}, 3100, {WrongType(1000, 2700)}},
       3000,
       3000,
       {{1000, 2700}},
       3000,
       "Read errors in track 1 at sectors 1000 to 2700 (1701 sectors)" + otherMode},
      {"another mode on every sector that a probe for data reads",
       {1,
        {{0, true}, {3000, false}},
        3100,
        {WrongType(1000, 1003), WrongType(1502, 1502), WrongType(2001, 2001), WrongType(2500, 2500),
         WrongType(2999, 2999)}},
       3000,
       3000,
       {{1000, 1003}, {1502, 1502}, {2001, 2001}, {2500, 2500}, {2999, 2999}},
       3000,
       "Read errors in track 1 at sectors 1000 to 1003 (4 sectors)" + otherMode +
           "Read error in track 1 at sector 1502" + otherMode + "Read error in track 1 at sector 2001" + otherMode +
           "Read error in track 1 at sector 2500" + otherMode + "Read error in track 1 at sector 2999" + otherMode},
      {"pressed: its file system takes in the refused sectors",
       {1, {{0, true}, {300, false}}, 400, {Scratch(148, 149), WrongType(150, 299)}},
       150,
       150,
       {{148, 149}},
       150,
       "Read errors in track 1 at sectors 148 to 149 (2 sectors)" + scratch},
      {"track at once: its file system ends before its run-out",
       {1, {{0, true}, {300, false}}, 400, {Scratch(148, 149), WrongType(150, 299)}},
       148,
       148,
       {},
       148,
       ""},
      // Damage before the descriptor: it is read ahead, and says the same.
      {"a scratch before the descriptor, then the run-out",
       {1, {{0, true}, {300, false}}, 400, {Scratch(3, 3), Scratch(148, 149), WrongType(150, 299)}},
       148,
       148,
       {{3, 3}},
       149,
       "Read error in track 1 at sector 3" + scratch},
      {"a pause of data past the file system is not read",
       {1, {{0, true}, {300, true}}, 400, {}},
       148,
       148,
       {},
       148,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.disc);
    fake.Put(16, VolumeDescriptor(c.volumeSpaceSize));
    std::string name = dir + "/t.iso";
    std::remove(name.c_str());
    bool result = false;
    Console console = Capture([&] { result = DumpPlanned(1, name); });
    EXPECT_EQ(c.err.empty(), result);
    const std::string file = c.err.empty() ? name : name + ".part";
    EXPECT_BYTES_EQ(c.err.empty() ? "" : c.err + file + ": kept, not whole\r\n", console.err);
    std::string image = ImageOf(0, c.sectors, c.zeroed);
    image.replace(16 * 2048, 2048, fake.UserData(16));
    EXPECT_TRUE(ReadFileBytes(file) == image) << ReadFileBytes(file).size() / 2048 << " sectors";
    EXPECT_EQ(c.reads, fake.Reads().size());
  }
}

// A descriptor that cannot be meant for the track leaves today's rule in
// force: the run-out window's refusals end it, said on one line.
TEST_F(DataTrackTest, FileSystemThatDoesNotFitTheTrackIsNotTaken) {
  const std::string ends =
      "Track 2 ends at sector 448: sectors 448 to 449 (2 sectors) could not be read (medium error: unrecovered read "
      "error), which may be the track's run-out\r\n";
  struct Case {
    const char* what;
    std::string descriptor;
    int32_t sectors;  // in the image, from the track's start at 300
  } cases[] = {
      {"past the track's end", VolumeDescriptor(601), 148},
      {"its two halves differ", VolumeDescriptor(450, 440), 148},
      {"ending before its own descriptor", VolumeDescriptor(310), 148},
      {"another descriptor type", std::string(1, '\x02') + VolumeDescriptor(450).substr(1), 148},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.Set(1, {{0, false}, {300, true}, {600, false}}, 700);
    fake.Refuse(448, 449);
    fake.Refuse(450, 599, 0x05, 0x64, 0x00);
    fake.Put(316, c.descriptor);
    std::string name = dir + "/t.iso";
    std::remove(name.c_str());
    bool result = false;
    Console console = Capture([&] { result = DumpPlanned(2, name); });
    EXPECT_TRUE(result);
    EXPECT_BYTES_EQ(ends, console.err);
    EXPECT_EQ(static_cast<size_t>(c.sectors) * 2048, ReadFileBytes(name).size());
  }
  // Counted from the track's start, where counting from LBA 0 cannot be
  // meant: a file system written for the track alone.
  fake.Set(1, {{0, false}, {300, true}, {600, false}}, 700);
  fake.Refuse(447, 599);
  fake.Put(316, VolumeDescriptor(148));
  std::string name = dir + "/t.iso";
  std::remove(name.c_str());
  bool result = true;
  Console console = Capture([&] { result = DumpPlanned(2, name); });
  EXPECT_FALSE(result);
  EXPECT_BYTES_EQ("Read error in track 2 at sector 447: medium error: unrecovered read error\r\n" + name +
                      ".part: kept, not whole\r\n",
                  console.err);
  EXPECT_EQ(148u * 2048, ReadFileBytes(name + ".part").size());
}

// A disc changed in the drive: the track it happens in stops there, and
// every later track meets it at its first sector.
TEST_F(DataTrackTest, ChangedDiscEndsEveryLaterTrack) {
  fake.Set(1, {{0, true}, {300, true}, {600, true}}, 900);
  fake.Refuse(100, 999, 0x06, 0x28, 0x00);
  const std::string changed = ": the disc in the drive was changed\r\n";
  std::string err;
  for (unsigned track = 1; track <= 3; ++track) {
    std::string name = dir + "/t" + std::to_string(track) + ".iso";
    bool result = false;
    err += Capture([&] { result = DumpPlanned(track, name); }).err;
    EXPECT_FALSE(result) << track;
  }
  auto kept = [&](int track) { return dir + "/t" + std::to_string(track) + ".iso.part: kept, not whole\r\n"; };
  EXPECT_BYTES_EQ("Read error in track 1 at sector 100" + changed + kept(1) + "Read error in track 2 at sector 300" +
                      changed + kept(2) + "Read error in track 3 at sector 600" + changed + kept(3),
                  err);
  EXPECT_EQ(103u, fake.Reads().size());
  EXPECT_TRUE(ReadFileBytes(dir + "/t1.iso.part") == ImageOf(0, 100));
  EXPECT_EQ("", ReadFileBytes(dir + "/t2.iso.part"));
}

// A table that gives a track no sector: nothing is read, and the track is
// not taken for done.
TEST_F(DataTrackTest, TrackWithoutSectorsIsNotDone) {
  fake.Set(1, {{20, true}, {20, true}}, 30);
  std::string name = dir + "/t.iso";
  bool result = false;
  Console console = Capture([&] { result = DumpPlanned(1, name); });
  EXPECT_FALSE(result);
  EXPECT_BYTES_EQ(Opening(1, name) + "\r\n", console.out);
  EXPECT_BYTES_EQ("Track 1 holds no sectors\r\n", console.err);
  EXPECT_TRUE(fake.Reads().empty());
}

// Its first sector is not Mode 1: nothing of it is read, and no image
// stands for it; a file that was there is left as it was.
TEST_F(DataTrackTest, TrackThatIsNotMode1LeavesNoImage) {
  fake.Set(1, {{0, true}, {300, false}}, 400);
  fake.Refuse(0, 299, 0x05, 0x64, 0x00);
  std::string name = dir + "/kelpa01.iso";
  WriteFileBytes(name, "an older image");
  bool result = false;
  Console console = Capture([&] { result = DumpPlanned(1, name); });
  EXPECT_FALSE(result);
  EXPECT_BYTES_EQ(Opening(1, name) + At(0, 300, 0) + "\r\n", console.out);
  EXPECT_BYTES_EQ("Track 1 is not a Mode 1 or Mode 2 Form 1 data track\r\n", console.err);
  EXPECT_EQ("an older image", ReadFileBytes(name));
  EXPECT_FALSE(FileExists(name + ".part"));
  // As Mode 1, then as Form 1.
  ASSERT_EQ(2u, fake.Reads().size());
  EXPECT_EQ(SectorForm::Form1Data, fake.Reads()[1].form);
}

// A folder holds the name the unfinished image would be kept under: the
// line says so and names nothing that is not there; the folder and an
// earlier image stay as they were.
TEST_F(DataTrackTest, PartNameTakenByAFolderKeepsNothing) {
  fake.Set(1, {{0, true}, {100, false}}, 200);
  fake.Refuse(50, 50);
  std::string name = dir + "/kelpa01.iso";
  WriteFileBytes(name, "an older image");
  ASSERT_EQ(0, mkdir((name + ".part").c_str(), 0755));
  WriteFileBytes(name + ".part/inside", "kept");
  bool result = true;
  Console console = Capture([&] { result = DumpPlanned(1, name); });
  EXPECT_FALSE(result);
  EXPECT_BYTES_EQ("Read error in track 1 at sector 50: medium error: unrecovered read error\r\n" + name +
                      ".part: it is a folder, and is left as it is; nothing of " + name + " kept; the earlier " + name +
                      " is left as it was\r\n",
                  console.err);
  EXPECT_EQ("an older image", ReadFileBytes(name));
  EXPECT_EQ("kept", ReadFileBytes(name + ".part/inside"));
  EXPECT_EQ((std::vector<std::string>{"kelpa01.iso", "kelpa01.iso.part"}), NamesIn(dir));
}

TEST_F(DataTrackTest, FileThatCannotBeCreatedReadsNothing) {
  fake.Set(1, {{0, true}, {16, false}}, 40);
  std::string name = dir + "/missing/kelpa01.iso";
  bool result = false;
  Console console = Capture([&] { result = DumpPlanned(1, name); });
  EXPECT_FALSE(result);
  EXPECT_BYTES_EQ(Opening(1, name) + "\r\n", console.out);
  EXPECT_BYTES_EQ("Error creating file " + name + "\r\n" + name + ": No such file or directory\r\n", console.err);
  EXPECT_TRUE(fake.Reads().empty());
}

}  // namespace
