// The built program ripping virtual drives with the manager module reading
// ahead and without: the files, the console bytes (the clock figures of the
// progress line aside) and the exit status must be the same, on clean discs
// and on discs with sectors that cannot be read, however the module
// completes its requests and whatever time the drive takes.
#include "faults/fault_support.h"
#include "support/folder_listing.h"
#include "support/golden.h"
#include "support/progress_mask.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct Rip {
  RunResult run;
  std::map<std::string, std::string> files;  // every file the rip wrote, by name
};

Rip RipWith(const std::string& sheet, const std::vector<std::string>& args, const char* readAhead,
            const char* completion, const char* timing) {
  Rip rip;
  RunSpec launch;
  launch.args = args;
  launch.setEnv = {{"VIRTUAL_CDROMS", sheet}, {"WNASPI32_READ_AHEAD", readAhead}, {"WNASPI32_COMPLETION", completion}};
  if (timing != nullptr) {
    launch.setEnv["VIRTUAL_CDROM_TIMING"] = timing;
  }
  launch.workDir = MakeTempDir("read-ahead-rip");
  rip.run = RunMorvane(launch);
  rip.files = FilesIn(launch.workDir);
  return rip;
}

// Rips sheet with read-ahead on and off, in both completion modes, with
// and without a drive's timing: every rip must give what the first gives.
void ExpectSameRips(const std::string& sheet, const std::vector<std::string>& args) {
  const Rip reference = RipWith(sheet, args, "off", "immediate", nullptr);
  ASSERT_FALSE(reference.files.empty()) << reference.run.out << reference.run.err;
  struct Variant {
    const char* readAhead;
    const char* completion;
    const char* timing;
  } variants[] = {
      {"on", "immediate", nullptr},  {"on", "deferred", nullptr},     {"off", "deferred", nullptr},
      {"on", "deferred", "300,100"}, {"off", "immediate", "300,100"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(std::string("read-ahead ") + v.readAhead + ", " + v.completion + (v.timing ? ", timed" : ""));
    const Rip rip = RipWith(sheet, args, v.readAhead, v.completion, v.timing);
    EXPECT_EQ(reference.run.status, rip.run.status);
    EXPECT_BYTES_EQ(MaskProgress(reference.run.out), MaskProgress(rip.run.out));
    EXPECT_BYTES_EQ(reference.run.err, rip.run.err);
    ASSERT_EQ(reference.files.size(), rip.files.size());
    for (const auto& file : reference.files) {
      auto same = rip.files.find(file.first);
      ASSERT_NE(same, rip.files.end()) << file.first;
      EXPECT_TRUE(file.second == same->second) << file.first << " differs";
    }
  }
}

// The sample disc: a data track of 133 sectors whose pause belongs to the
// audio track 2 (LBA 283 on), then audio tracks 3 (4858 on) and 4, with the
// lead-out at 13258. Reading ahead takes 64 data sectors or 55 audio
// sectors a command (a virtual drive's 128 KiB), counted from each track's
// first sector read.
TEST(ReadAheadRips, CleanSampleDisc) {
  std::string dir = MakeTempDir("read-ahead-clean");
  ExpectSameRips(SampleSheet(dir, ""), {"kelpa"});
}

TEST(ReadAheadRips, UnreadableSectorsAtBlockEdges) {
  std::string dir = MakeTempDir("read-ahead-edges");
  // The last sector of the first data block; the first sector of a block of
  // track 2; the first sector of track 3; the last sector of the disc.
  ExpectSameRips(SampleSheet(dir, "REM MORVANE_UNREADABLE 63 353 4858 13257\n"), {"kelpa"});
}

TEST(ReadAheadRips, UnreadableSectorsInsideBlocks) {
  std::string dir = MakeTempDir("read-ahead-inside");
  // Mid-block, a run across a block edge, the data track's first sector.
  ExpectSameRips(SampleSheet(dir, "REM MORVANE_UNREADABLE 0 1000 4870-4890\n"), {"kelpa"});
  ExpectSameRips(SampleSheet(MakeTempDir("read-ahead-inside2"), "REM MORVANE_UNREADABLE 70 300-301 9000\n"),
                 {"-data", "-audio", "kelpa"});
}

// Audio running into a data track, and a data track into audio, inside one
// block of the read ahead.
TEST(ReadAheadRips, TracksOfOtherKindsInsideABlock) {
  std::string dir = MakeTempDir("read-ahead-kinds");
  WriteFileBytes(dir + "/mixed.cue", "FILE \"" + SamplePath("sample.bin") +
                                         "\" BINARY\n"
                                         "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 MODE1/2352\n    INDEX 01 00:10:10\n"
                                         "  TRACK 03 AUDIO\n    INDEX 01 00:12:20\n"
                                         "  TRACK 04 AUDIO\n    INDEX 01 00:20:00\n");
  ExpectSameRips(dir + "/mixed.cue", {"mixed"});
}

}  // namespace
