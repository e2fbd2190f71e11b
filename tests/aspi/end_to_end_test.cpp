// The built program with the built manager module, against virtual drives.
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the built program as a separate process against virtual drives and compares its exit
// status, its output and the cue sheet it leaves with expected bytes. VIRTUAL_CDROMS names the
// drives, separated by colons. Except for the run without a manager module, the -cue runs go
// through RipCueSheet, which sets the environment, the typed input and the working folder. The
// failing runs must exit with 1 and say on standard error what went wrong.
const char* const kCompletionModes[] = {"immediate", "deferred"};

// A plain .iso made by a real ISO 9660 tool: a disc with one Mode 1 track.
std::string TinyIso() {
  // Worked out once per process and then shared, so xorriso runs a single time. A failed run is
  // remembered too, as an empty string, which TypedChoicePicksTheDisc asserts against.
  static const std::string path = [] {
    std::string dir = MakeLastingTempDir("aspi-iso");
    mkdir((dir + "/tree").c_str(), 0755);
    WriteFileBytes(dir + "/tree/README.TXT", "A disc for the device choice.\n");
    std::string command = "xorriso -as mkisofs -quiet -V TINY -o '" + dir + "/tiny.iso' '" + dir + "/tree' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      return std::string();
    }
    return dir + "/tiny.iso";
  }();
  return path;
}

// The prefix is kelpa and the program runs inside workDir, so a finished sheet is
// workDir/kelpa.cue. Runs that list one drive or none are asked nothing and can leave typed at its
// default.
RunResult RipCueSheet(const std::string& drives, const char* completion, const std::string& workDir,
                      const std::string& typed = "") {
  RunSpec launch;
  launch.args = {"-cue", "kelpa"};
  launch.setEnv = {{"VIRTUAL_CDROMS", drives}, {"WNASPI32_COMPLETION", completion}};
  launch.input = typed;
  launch.workDir = workDir;
  return RunMorvane(launch);
}

// Printed before any drive is looked for, so even the runs where ASPI cannot start begin with it.
const std::string kPlan = "\r\nDumping CUE using kelpa as a prefix\r\n";

// The build's sample disc: a data track and three audio tracks.
TEST(EndToEnd, SampleDiscCueSheet) {
  for (const char* completion : kCompletionModes) {
    SCOPED_TRACE(completion);
    std::string dir = MakeTempDir("aspi-sample");
    RunResult run = RipCueSheet(BuildPath("sample/sample.cue"), completion, dir);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_BYTES_EQ("", run.err);
    EXPECT_BYTES_EQ(kPlan + Golden("aspi/done.txt"), run.out);
    EXPECT_BYTES_EQ(Golden("aspi/kelpa.cue"), ReadFileBytes(dir + "/kelpa.cue"));
  }
}

// Two drives are listed and the typed character decides which disc is
// read (what each character picks is the prompt's own test).
TEST(EndToEnd, TypedChoicePicksTheDisc) {
  std::string iso = TinyIso();
  ASSERT_FALSE(iso.empty()) << "xorriso could not make the disc";
  const std::string sample = BuildPath("sample/sample.cue");
  // Choices count from 1 while targets count from 0, so typing 2 means Target-1. An empty drive is
  // listed like any other; its missing disc shows only when the table of contents is read.
  const std::string list =
      "1 : Host Adaptor-0, Target-0, Lun-0\r\n"
      "2 : Host Adaptor-0, Target-1, Lun-0\r\n"
      "\r\nPlease choose which CDROM to use.\r\n";
  const std::string done = Golden("aspi/done.txt");
  // The first two cases swap the discs and type the same 2, so a program that went by disc and not
  // by position would fail one of them. In the third, drive 2 holds a good disc, yet choosing the
  // empty drive 1 must still fail.
  struct Case {
    std::string drives;
    std::string typed;
    std::string cueGolden;  // empty: the chosen drive holds no disc
  } cases[] = {
      {sample + ":" + iso, "2\n", "aspi/tiny.cue"},
      {iso + ":" + sample, "2\n", "aspi/kelpa.cue"},
      {"empty:" + iso, "1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drives + " " + Visible(c.typed));
    std::string dir = MakeTempDir("aspi-choice");
    RunResult run = RipCueSheet(c.drives, "deferred", dir, c.typed);
    if (c.cueGolden.empty()) {
      EXPECT_EQ(1, run.status);
      EXPECT_BYTES_EQ(kPlan + list + "Could not read TOC...aborting\r\n", run.out);
      EXPECT_BYTES_EQ("Host Adaptor-0, Target-0, Lun-0: no disc in the drive\r\n", run.err);
      EXPECT_FALSE(FileExists(dir + "/kelpa.cue"));
    } else {
      EXPECT_EQ(0, run.status) << run.err;
      EXPECT_BYTES_EQ(kPlan + list + done, run.out);
      EXPECT_BYTES_EQ(Golden(c.cueGolden), ReadFileBytes(dir + "/kelpa.cue"));
    }
  }
}

// A disc image that does not load is a disc the drive cannot read, never an
// empty drive: the line after the image's own names no missing disc, by
// either way of reading the table.
TEST(EndToEnd, DiscImageThatDoesNotLoad) {
  std::string dir = MakeTempDir("aspi-bad-image");
  WriteFileBytes(dir + "/bad.cue", "FILE \"x.bin\" BINARY\n  TRACK 01 FOO\n");
  struct Case {
    std::string image, why;
  } cases[] = {
      {dir + "/bad.cue", ", line 2: track mode \"FOO\" is not supported (AUDIO, MODE1/2048, MODE1/2352, MODE2/2352)"},
      {dir + "/missing.cue", ": cannot open it (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    RunResult aspi = RipCueSheet(c.image, "immediate", dir);
    EXPECT_EQ(1, aspi.status);
    EXPECT_BYTES_EQ(kPlan + "Could not read TOC...aborting\r\n", aspi.out);
    EXPECT_BYTES_EQ("Disc image " + c.image + c.why +
                        "\nHost Adaptor-0, Target-0, Lun-0: not ready: cannot read medium, unknown format\r\n",
                    aspi.err);
    // The alternate method goes without the manager, so no completion mode is set, and the message
    // names the drive by its letter, D, instead of by its ASPI address.
    RunSpec alternate;
    alternate.args = {"-alt", "kelpa"};
    alternate.setEnv = {{"VIRTUAL_CDROMS", c.image}};
    alternate.workDir = dir;
    RunResult alt = RunMorvane(alternate);
    EXPECT_EQ(1, alt.status);
    EXPECT_BYTES_EQ(
        "Disc image " + c.image + c.why + "\nDrive D: the disc in the drive cannot be read (unknown format)\r\n",
        alt.err);
  }
  // Both images ran in this one folder, so a single check after the loop covers the four runs.
  EXPECT_FALSE(FileExists(dir + "/kelpa.cue"));
}

// Run in both modes because the drive's reason has to reach the message whether the request
// completes at once or later.
TEST(EndToEnd, DriveWithoutDisc) {
  for (const char* completion : kCompletionModes) {
    SCOPED_TRACE(completion);
    std::string dir = MakeTempDir("aspi-empty");
    RunResult run = RipCueSheet("empty", completion, dir);
    EXPECT_EQ(1, run.status);
    EXPECT_BYTES_EQ(kPlan + "Could not read TOC...aborting\r\n", run.out);
    EXPECT_BYTES_EQ("Host Adaptor-0, Target-0, Lun-0: no disc in the drive\r\n", run.err);
    EXPECT_FALSE(FileExists(dir + "/kelpa.cue"));
  }
}

TEST(EndToEnd, NoDriveAtAll) {
  std::string dir = MakeTempDir("aspi-nodrive");
  RunResult run = RipCueSheet("", "deferred", dir);
  EXPECT_EQ(1, run.status);
  EXPECT_BYTES_EQ(kPlan +
                      "Could not locate any CD-ROM drives.  Perhaps ASPI is not installed correctly.\r\n"
                      "Could not initialize ASPI...aborting\r\n",
                  run.out);
  EXPECT_BYTES_EQ(
      "No CD drive: VIRTUAL_CDROMS=\"\" lists no disc image; list them "
      "(VIRTUAL_CDROMS=/path/game.cue:/path/other.iso) or unset it to use the machine's drives\r\n",
      run.err);
}

// The program alone in a folder of its own: no manager module beside it.
TEST(EndToEnd, NoManagerModule) {
  std::string dir = MakeTempDir("aspi-nomodule");
  std::string program = dir + "/morvane";
  WriteFileBytes(program, ReadFileBytes(BuildPath("morvane")));
  // Copying the bytes does not carry over the execute permission, so it is set here.
  chmod(program.c_str(), 0755);
  RunSpec launch;
  launch.args = {"-cue", "kelpa"};
  launch.setEnv = {{"VIRTUAL_CDROMS", TinyIso()}};
  launch.workDir = dir;
  RunResult run = RunCommand(program, launch);
  EXPECT_EQ(1, run.status);
  EXPECT_BYTES_EQ(kPlan + "ASPI error - aborting\r\nCould not initialize ASPI...aborting\r\n", run.out);
  // Only the start of the message is fixed: it must open with the module's name, and the reason
  // after it is left open.
  EXPECT_EQ(0u, run.err.find("WNASPI32.DLL: ")) << Visible(run.err);
}

}  // namespace
