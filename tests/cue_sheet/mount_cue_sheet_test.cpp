#include "output/mount_cue_sheet.h"
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One track as its dumper left it: the file under its final name holding
// `held` sectors, unless `left` names another path (or none).
struct Left {
  unsigned number;
  TrackKind kind;
  // Half-open: the track covers end - start sectors, so 0 to 283 is 283 sectors and the next track
  // starts at 283.
  int32_t start, end;
  int32_t held;
  const char* left = nullptr;  // nullptr: the final name
};

TrackPlan Plan(const std::vector<Left>& tracks) {
  TrackPlan plan;
  for (const Left& t : tracks) {
    PlannedTrack track;
    track.Number = t.number;
    track.Kind = t.kind;
    track.Sectors = {t.start, t.end};
    char name[32];
    std::snprintf(name, sizeof name, "g%02u.%s", t.number, TrackFileExtension(t.kind));
    track.FileName = name;
    track.Copy.Attempted = true;
    track.Copy.SectorsInFile = t.held;
    // A copy is whole only when the file holds the track's full span: 133 sectors of 283 is a
    // short copy even though the file has its final name.
    track.Copy.Whole = t.held == t.end - t.start;
    // An empty string is passed on as it is and means that no file was left; only nullptr falls
    // back to the final name.
    track.Copy.FileLeft = t.left != nullptr ? t.left : name;
    plan.Tracks.push_back(track);
  }
  // back() on an empty vector is undefined, and the "no track" case passes an empty plan.
  if (!plan.Tracks.empty()) {
    plan.Tracks.back().LastOnDisc = true;
  }
  return plan;
}

// The block expected for one data track. An empty pregap leaves the PREGAP line out; otherwise it
// has to stand before INDEX 01.
std::string Data(unsigned n, const std::string& pregap = "") {
  char text[128];
  std::snprintf(text, sizeof text, "FILE \"g%02u.iso\" BINARY\r\n  TRACK %02u MODE1/2048\r\n", n, n);
  return text + (pregap.empty() ? "" : "    PREGAP " + pregap + "\r\n") + "    INDEX 01 00:00:00\r\n";
}

std::string Audio(unsigned n, const std::string& pregap = "") {
  char text[128];
  std::snprintf(text, sizeof text, "FILE \"g%02u.mp3\" MP3\r\n  TRACK %02u AUDIO\r\n", n, n);
  return text + (pregap.empty() ? "" : "    PREGAP " + pregap + "\r\n") + "    INDEX 01 00:00:00\r\n";
}

constexpr TrackKind D = TrackKind::Data;
constexpr TrackKind A = TrackKind::Audio;

// Where the files laid end to end fall short of the disc, a PREGAP makes up
// the difference, so that the next track lands on its own address.
TEST(MountCueSheet, PregapsFillWhatNoFileHolds) {
  // Each PREGAP is the track's start less the sectors listed before it, in mm:ss:ff at 75 frames a
  // second. Pressed disc: 283 - 133 = 150, 00:02:00. Track at once: 450 - 298 = 152, 00:02:02.
  // Read error: 450 - 100 = 350, 00:04:50. Second session: 11700 - 300 = 11400, 02:32:00. Short
  // audio: 1000 - 10 = 990, 00:13:15.
  struct Case {
    const char* what;
    std::vector<Left> tracks;
    std::string sheet;
  } cases[] = {
      {"a pressed disc: the audio pause after the data track",
       {{1, D, 0, 283, 133}, {2, A, 283, 4858, 4575}, {3, A, 4858, 8758, 3900}, {4, A, 8758, 13258, 4500}},
       Data(1) + Audio(2, "00:02:00") + Audio(3) + Audio(4)},
      {"track at once: two run-out sectors and the pause",
       {{1, D, 0, 450, 298}, {2, A, 450, 750, 300}},
       Data(1) + Audio(2, "00:02:02")},
      {"a data track cut short by a read error",
       {{1, D, 0, 450, 100}, {2, A, 450, 750, 300}},
       Data(1) + Audio(2, "00:04:50")},
      {"a second session: 11,400 sectors between an audio track and data",
       {{1, A, 0, 11700, 300}, {2, D, 11700, 12000, 300}},
       Audio(1) + Data(2, "02:32:00")},
      {"an audio track cut short, then one more",
       {{1, A, 0, 1000, 10}, {2, A, 1000, 1100, 100}},
       Audio(1) + Audio(2, "00:13:15")},
      {"a first track that does not start the disc", {{1, D, 150, 300, 150}}, Data(1, "00:02:00")},
      {"two-digit numbers", {{9, A, 0, 10, 10}, {10, A, 10, 20, 10}}, Audio(9) + Audio(10)},
      {"no track", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MountCueSheet sheet = MountCueSheetFor(Plan(c.tracks));
    EXPECT_BYTES_EQ(c.sheet, sheet.Text);
    // 0 stands for no track left out, which works because track numbers start at 1.
    EXPECT_EQ(0u, sheet.FirstLeftOut);
  }
}

// A reader numbers tracks as the sheet lists them, so the sheet ends
// before the first track with nothing to name.
TEST(MountCueSheet, EndsBeforeATrackWithNoFile) {
  struct Case {
    const char* what;
    std::vector<Left> tracks;
    std::string sheet;
    // The number of the track the sheet stops before. Later tracks are dropped too, even with
    // whole files: in the first case tracks 2 and 3 are complete, yet the sheet is empty.
    unsigned firstLeftOut;
  } cases[] = {
      {"no file at all", {{1, D, 0, 300, 0, ""}, {2, A, 300, 600, 300}, {3, A, 600, 900, 300}}, "", 1},
      {"a file kept as NAME.part is listed under that name, then a track with no file",
       {{1, D, 0, 300, 300}, {2, A, 300, 600, 120, "g02.mp3.part"}, {3, A, 600, 900, 0, ""}},
       Data(1) + "FILE \"g02.mp3.part\" MP3\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n",
       3},
      {"a file without one sector (an empty MP3 does not decode)",
       {{1, D, 0, 300, 300}, {2, A, 300, 600, 300}, {3, A, 600, 900, 0}},
       Data(1) + Audio(2),
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MountCueSheet sheet = MountCueSheetFor(Plan(c.tracks));
    EXPECT_BYTES_EQ(c.sheet, sheet.Text);
    EXPECT_EQ(c.firstLeftOut, sheet.FirstLeftOut);
  }
}

// Each track's FLAGS come from its Control bits; a raw copy names its
// files BINARY with the raw data mode, and only it carries PRE, since an
// encoded track has been de-emphasised already.
TEST(MountCueSheet, FlagsAndRawTypes) {
  struct Case {
    const char* what;
    bool raw;
    TrackKind kind;
    uint8_t control;
    std::string lines;
  } cases[] = {
      {"copy permitted", false, A, 0x02, "FILE \"g01.mp3\" MP3\r\n  TRACK 01 AUDIO\r\n    FLAGS DCP\r\n"},
      {"four channels, copy permitted, pre-emphasis: no PRE in an MP3 sheet", false, A, 0x0B,
       "FILE \"g01.mp3\" MP3\r\n  TRACK 01 AUDIO\r\n    FLAGS DCP 4CH\r\n"},
      {"pre-emphasis alone, encoded", false, A, 0x01, "FILE \"g01.mp3\" MP3\r\n  TRACK 01 AUDIO\r\n"},
      {"pre-emphasis, raw", true, A, 0x01, "FILE \"g01.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    FLAGS PRE\r\n"},
      {"everything, raw", true, A, 0x0B, "FILE \"g01.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    FLAGS DCP 4CH PRE\r\n"},
      {"a data track, copy permitted", false, D, 0x06,
       "FILE \"g01.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    FLAGS DCP\r\n"},
      {"a raw data track", true, D, 0x04, "FILE \"g01.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackPlan plan = Plan({{1, c.kind, 0, 300, 300}});
    PlannedTrack& track = plan.Tracks[0];
    track.Control = c.control;
    track.Raw = c.raw;
    track.FileName = track.Copy.FileLeft = std::string("g01.") + TrackFileExtension(c.kind, c.raw);
    EXPECT_BYTES_EQ(c.lines + "    INDEX 01 00:00:00\r\n", MountCueSheetFor(plan).Text);
  }
}

// A disc whose first track is audio gets a second sheet that emulators
// mount: its first data track with a file as track 1, then the music that
// left files, numbered on; none for a disc that starts with data or whose
// data track left nothing.
TEST(MountCueSheet, DataFirstSheet) {
  const std::string music = "    PREGAP 00:02:00\r\n";
  auto audio = [](unsigned file, unsigned number, const std::string& pregap = "") {
    char text[128];
    std::snprintf(text, sizeof text, "FILE \"g%02u.mp3\" MP3\r\n  TRACK %02u AUDIO\r\n", file, number);
    return text + pregap + "    INDEX 01 00:00:00\r\n";
  };
  auto data = [](unsigned file) {
    char text[128];
    std::snprintf(text, sizeof text, "FILE \"g%02u.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n",
                  file);
    return std::string(text);
  };
  struct Case {
    const char* what;
    std::vector<Left> tracks;
    std::string sheet;
  } cases[] = {
      {"CD-Extra: two audio tracks, data in the second session",
       {{1, A, 0, 300, 300}, {2, A, 300, 600, 300}, {3, D, 12000, 12300, 300}},
       data(3) + audio(1, 2, music) + audio(2, 3)},
      {"music that left no file is left out",
       {{1, A, 0, 300, 0, ""}, {2, D, 450, 750, 300}, {3, A, 750, 900, 150}},
       data(2) + audio(3, 2, music)},
      {"the data track left nothing", {{1, A, 0, 300, 300}, {2, D, 450, 750, 0, ""}}, ""},
      {"data first", {{1, D, 0, 300, 300}, {2, A, 450, 750, 300}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_BYTES_EQ(c.sheet, DataFirstSheetFor(Plan(c.tracks)).Text);
  }
}

struct Written {
  bool result;
  std::string out, err;
};

Written Write(const std::string& name, const TrackPlan& plan) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bool result = WriteMountCueSheet(name.c_str(), plan);
  Written w{result, testing::internal::GetCapturedStdout(), ""};
  w.err = testing::internal::GetCapturedStderr();
  return w;
}

TEST(MountCueSheet, ConsoleLinesAndResult) {
  const std::string dir = MakeTempDir("mount-cue");
  const std::string name = dir + "/g.mount.cue";
  WriteFileBytes(name, std::string(4000, 'x'));
  Written whole = Write(name, Plan({{1, D, 0, 300, 300}, {2, A, 300, 600, 300}}));
  EXPECT_TRUE(whole.result);
  EXPECT_BYTES_EQ("Creating cue sheet " + name + "...done!\r\n", whole.out);
  EXPECT_BYTES_EQ("", whole.err);
  EXPECT_BYTES_EQ(Data(1) + Audio(2), ReadFileBytes(name));

  // One that ends early is kept as NAME.part, and its line says why; one
  // that would list nothing is not written. The whole one stays.
  Written cut = Write(name, Plan({{1, D, 0, 300, 300}, {2, A, 300, 600, 0}}));
  EXPECT_FALSE(cut.result);
  const std::string why = "ends before track 2: no file holds any of its sectors";
  EXPECT_BYTES_EQ("Creating cue sheet " + name + "..." + why + "\r\n", cut.out);
  EXPECT_BYTES_EQ(
      name + ": " + why + "\r\n" + name + ".part: kept, not whole; the earlier " + name + " is left as it was\r\n",
      cut.err);
  EXPECT_BYTES_EQ(Data(1), ReadFileBytes(name + ".part"));
  Written none = Write(name, Plan({{1, D, 0, 300, 0}, {2, A, 300, 600, 300}}));
  EXPECT_FALSE(none.result);
  EXPECT_BYTES_EQ("", none.out);
  EXPECT_BYTES_EQ(name + ": not written: track 1 left no file that holds any of its sectors\r\n", none.err);
  EXPECT_BYTES_EQ(Data(1) + Audio(2), ReadFileBytes(name));
  // Whole again: the part an earlier run kept goes.
  EXPECT_TRUE(Write(name, Plan({{1, D, 0, 300, 300}, {2, A, 300, 600, 300}})).result);
  EXPECT_FALSE(FileExists(name + ".part"));

  // Whole, but DOS emulators want a disc that starts at track 1.
  Written late = Write(name, Plan({{5, A, 0, 300, 300}, {6, A, 300, 600, 300}}));
  EXPECT_TRUE(late.result);
  EXPECT_BYTES_EQ(name + ": its first track is 5: DOS emulators want a disc that starts at track 1, and refuse it\r\n",
                  late.err);

  const std::string missing = dir + "/no/such/folder/g.mount.cue";
  Written refused = Write(missing, Plan({{1, D, 0, 300, 300}}));
  EXPECT_FALSE(refused.result);
  EXPECT_BYTES_EQ("Creating cue sheet " + missing + "...Could not open " + missing + " for writing\r\n", refused.out);
  EXPECT_BYTES_EQ(missing + ": No such file or directory\r\n", refused.err);
}

}  // namespace
