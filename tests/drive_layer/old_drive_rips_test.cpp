// The built program ripping the sample disc from drives that read the
// older ways: the files (image bytes, MP3s, sheets) and the console must
// be those of a rip from a usual drive; the manager module says once on
// standard error what it found.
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
  std::map<std::string, std::string> files;
};

Rip RipSample(const std::string& remarks) {
  Rip rip;
  RunSpec launch;
  launch.args = {"kelpa"};
  launch.setEnv = {{"VIRTUAL_CDROMS", SampleSheet(MakeTempDir("old-drive-disc"), remarks)}};
  launch.workDir = MakeTempDir("old-drive-rip");
  rip.run = RunMorvane(launch);
  rip.files = FilesIn(launch.workDir);
  return rip;
}

TEST(OldDriveRips, SameFilesAsFromAUsualDrive) {
  const Rip usual = RipSample("");
  ASSERT_EQ(0, usual.run.status) << usual.run.out << usual.run.err;
  ASSERT_GE(usual.files.size(), 5u);
  struct Case {
    const char* remarks;
    std::string err;
  } cases[] = {
      {"REM MORVANE_DRIVE NO_READ_CD\n",
       "wnaspi32: the drive DRIVE has no READ CD: its sectors are read with READ (10), audio in 2352-byte blocks\n"},
      {"REM MORVANE_DRIVE NO_READ_CD\nREM MORVANE_DRIVE DENSITY_82\n",
       "wnaspi32: the drive DRIVE has no READ CD: its sectors are read with READ (10), audio in 2352-byte blocks\n"
       "wnaspi32: the drive DRIVE reads 2352-byte blocks with density code 0x82\n"},
      {"REM MORVANE_DRIVE BIG_ENDIAN_AUDIO\n",
       "wnaspi32: the drive DRIVE hands over audio big-endian: its samples are turned round\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remarks);
    const Rip rip = RipSample(c.remarks);
    EXPECT_EQ(usual.run.status, rip.run.status);
    EXPECT_BYTES_EQ(MaskProgress(usual.run.out), MaskProgress(rip.run.out));
    // The drive's name is its sheet's path, which differs from run to run.
    std::string err = rip.run.err;
    for (size_t at; (at = err.find("the drive /")) != std::string::npos;) {
      err.replace(at + 10, err.find(' ', at + 10) - (at + 10), "DRIVE");
    }
    EXPECT_BYTES_EQ(c.err, err);
    ASSERT_EQ(usual.files.size(), rip.files.size());
    for (const auto& file : usual.files) {
      auto same = rip.files.find(file.first);
      ASSERT_NE(same, rip.files.end()) << file.first;
      std::string expected = file.second;
      if (file.first == "kelpa.log" && std::string(c.remarks).find("NO_READ_CD") != std::string::npos) {
        // The log says what the drive is: one without READ CD reports no
        // C2 error pointers, and the rest is the same.
        const std::string reported = "C2 error pointers: reported\r\n";
        expected.replace(expected.find(reported), reported.size(), "C2 error pointers: not reported by the drive\r\n");
      }
      EXPECT_TRUE(expected == same->second) << file.first << " differs";
    }
  }
}

}  // namespace
