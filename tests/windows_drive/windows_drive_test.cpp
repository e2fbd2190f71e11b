// The Windows build against a drive that we did not write: morvane.exe with
// our WNASPI32.DLL and lame_enc.dll, under Wine, in a QEMU guest whose
// kernel drives the CD-ROM drive that Wine maps to D:. The guest runs the
// host's own files (boot_wine_guest.sh); one boot serves every case
// (guest_cases.sh), and each test reads what one case left behind. The
// Linux build's runs against the same drive in the same guest are what the
// Windows runs must match.
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kTestDir = MORVANE_WINDOWS_DRIVE_DIR;

std::string MaskTimes(const std::string& console) {
  static const std::regex times("\\d\\d:\\d\\d elapsed  \\d\\d:\\d\\d remaining");
  return std::regex_replace(console, times, "##:## elapsed  ##:## remaining");
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(dir.c_str())) {
    while (dirent* entry = readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "out" && name != "err" && name != "status") names.push_back(name);
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class WindowsDriveUnderQemu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = MakeTempDir("windows-drive");
    RunResult prefix = RunCommand("/bin/sh", {{kTestDir + "/make_prefix.sh", work_ + "/prefix"}, {}, {}, "", ""});
    if (prefix.status != 0) {
      setUpFailure_ = "the Wine prefix was not made:\n" + prefix.out + prefix.err;
      return;
    }
    RunResult boot = RunCommand(kTestDir + "/boot_wine_guest.sh",
                                {{work_ + "/guest", BuildPath("sample/reference/track01.iso"),
                                  kTestDir + "/guest_cases.sh", work_ + "/prefix", MORVANE_WINDOWS_DIR,
                                  std::string(MORVANE_WINDOWS_BUILD_DIR) + "/drive_answers.exe", BuildPath("")},
                                 {},
                                 {},
                                 "",
                                 ""});
    if (boot.status != 0) {
      setUpFailure_ = "the guest did not run its cases:\n" + boot.out + boot.err;
      return;
    }
    result_ = work_ + "/guest/result/";
    std::fprintf(stderr, "guest booted and ran its cases in %s s\n",
                 ReadFileBytes(work_ + "/guest/boot.time").c_str());
    // When each case started and ended, in the guest's seconds.
    std::istringstream log(ReadFileBytes(result_ + "cases.log"));
    for (std::string line; std::getline(log, line);)
      if (line.rfind("@@ ", 0) == 0) std::fprintf(stderr, "%s\n", line.c_str());
  }

  // The guest's files are kept for a look when anything failed.
  static void TearDownTestSuite() {
    if (setUpFailure_.empty() && ::testing::UnitTest::GetInstance()->failed_test_count() == 0) {
      RunCommand("/bin/rm", {{"-rf", work_}, {}, {}, "", ""});
    } else {
      std::fprintf(stderr, "guest files kept in %s\n", work_.c_str());
    }
  }

  void SetUp() override { ASSERT_TRUE(setUpFailure_.empty()) << setUpFailure_; }

  static std::string Guest(const std::string& name) { return ReadFileBytes(result_ + name); }

  // Two runs of a case alike: exit status, console bytes with the clock
  // figures masked, and every file they wrote, byte for byte.
  static void ExpectSameRun(const std::string& expected, const std::string& actual) {
    SCOPED_TRACE(actual + " against " + expected);
    EXPECT_EQ(Guest(expected + "/status"), Guest(actual + "/status"));
    EXPECT_BYTES_EQ(MaskTimes(Guest(expected + "/out")), MaskTimes(Guest(actual + "/out")));
    EXPECT_BYTES_EQ(Guest(expected + "/err"), Guest(actual + "/err"));
    std::vector<std::string> files = FilesIn(result_ + expected);
    EXPECT_EQ(files, FilesIn(result_ + actual));
    for (const std::string& file : files) {
      const std::string want = Guest(expected + "/" + file);
      const std::string got = FileExists(result_ + actual + "/" + file) ? Guest(actual + "/" + file) : "";
      auto differ = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
      EXPECT_TRUE(want == got) << file << ": " << want.size() << " bytes from Linux, " << got.size()
                               << " from Windows, first difference at byte " << (differ.first - want.begin());
    }
  }

  static std::string work_;
  static std::string result_;
  static std::string setUpFailure_;
};

std::string WindowsDriveUnderQemu::work_;
std::string WindowsDriveUnderQemu::result_;
std::string WindowsDriveUnderQemu::setUpFailure_;

// Every command of the transcript, through the pass-through and through
// SG_IO, answered alike: data, status and sense (the refused sector past
// the disc among them), and the table of contents through
// IOCTL_CDROM_READ_TOC as through the kernel's CD-ROM ioctls.
TEST_F(WindowsDriveUnderQemu, PassThroughAnswersAsSgIoDoes) {
  EXPECT_EQ("0\n", Guest("answers-linux/status")) << Guest("answers-linux/err");
  EXPECT_NE(std::string::npos, Guest("answers-linux/out").find("READ CD 133: status 02 sense 5/21/00\n"));
  EXPECT_BYTES_EQ(Guest("answers-linux/out"), Guest("answers-windows/out"));
  EXPECT_BYTES_EQ("", Guest("answers-windows/err"));
  EXPECT_EQ("0\n", Guest("answers-windows/status"));
}

TEST_F(WindowsDriveUnderQemu, RipFromDriveLetterIsTheLinuxRip) {
  EXPECT_EQ("0\n", Guest("rip-linux/status")) << Guest("rip-linux/err");
  EXPECT_NE(std::string::npos, Guest("rip-linux/out").find("\r\nAll Done!\r\n"));
  ExpectSameRun("rip-linux", "rip");
  ExpectSameRun("rip-linux", "rip-deferred");
}

TEST_F(WindowsDriveUnderQemu, AlternateMethodWritesTheSameCueSheet) {
  ExpectSameRun("alt-linux", "alt");
  EXPECT_EQ("0\n", Guest("alt/status"));
  EXPECT_BYTES_EQ(Guest("rip/kelpa.cue"), Guest("alt/kelpa.cue"));
}

// The drive may be read but not written: the handle opened for reading
// carries the pass-through all the same.
TEST_F(WindowsDriveUnderQemu, DriveOpenedForReadingOnly) {
  EXPECT_BYTES_EQ(Guest("answers-windows/out"), Guest("read-only/out"));
  EXPECT_BYTES_EQ("", Guest("read-only/err"));
}

TEST_F(WindowsDriveUnderQemu, UserWithoutAccessToTheDriveIsToldWhy) {
  const std::string passedOver = "CD drive D: passed over: cannot open \\\\.\\D: (access denied)\n";
  EXPECT_BYTES_EQ("no drive\n", Guest("no-access/out"));
  EXPECT_BYTES_EQ(passedOver, Guest("no-access/err"));
  // The program then finds no drive, as the Linux build does with none.
  RunSpec none;
  none.args = {"kelpa"};
  none.setEnv = {{"VIRTUAL_CDROMS", ""}};
  none.workDir = MakeTempDir("windows-drive-none");
  RunResult linuxRun = RunMorvane(none);
  EXPECT_EQ(std::to_string(linuxRun.status) + "\n", Guest("no-access-rip/status"));
  EXPECT_BYTES_EQ(linuxRun.out, Guest("no-access-rip/out"));
  EXPECT_BYTES_EQ(passedOver + linuxRun.err, Guest("no-access-rip/err"));
  EXPECT_EQ(std::vector<std::string>{}, FilesIn(result_ + "no-access-rip"));
}

}  // namespace
