// The installed program: `cmake --install` into a fresh prefix, then a rip
// from an unrelated working folder finds the modules in PREFIX/lib/morvane.
#include "fault_support.h"
#include "support/golden.h"

#include <gtest/gtest.h>

namespace {

TEST(Installed, RipsFromAnyFolder) {
  const std::string prefix = MakeTempDir("faults-install") + "/usr";
  RunSpec install;
  install.args = {"--install", MORVANE_BINARY_DIR, "--prefix", prefix};
  RunResult installed = RunCommand(MORVANE_CMAKE_COMMAND, install);
  ASSERT_EQ(0, installed.status) << installed.out << installed.err;

  EXPECT_TRUE(FileExists(prefix + "/bin/morvane"));
  EXPECT_TRUE(FileExists(prefix + "/lib/morvane/wnaspi32.so"));
  EXPECT_TRUE(FileExists(prefix + "/lib/morvane/lame_enc.so"));
  EXPECT_FALSE(FileExists(prefix + "/bin/wnaspi32.so"));
  const std::string page = ReadFileBytes(prefix + "/share/man/man1/morvane.1");
  EXPECT_NE(std::string::npos, page.find(".TH MORVANE 1")) << "no man page header";
  EXPECT_NE(std::string::npos, page.find("VIRTUAL_CDROMS"));

  const std::string disc = MakeTempDir("faults-install-disc");
  const std::string work = MakeTempDir("faults-install-work");
  RunSpec launch;
  launch.args = {"kelpa"};
  launch.setEnv["VIRTUAL_CDROMS"] = TinyDisc(disc);
  launch.workDir = work;
  RunResult run = RunCommand(prefix + "/bin/morvane", launch);
  EXPECT_EQ(0, run.status);
  EXPECT_BYTES_EQ("", run.err);
  EXPECT_BYTES_EQ(
      "\nDumping CUE DATA AUDIO using kelpa as a prefix\n"
      "MP3 files will be encoded as STEREO, 128kbps, 44100hz with NORMAL quality\n\n"
      "Creating cue sheet kelpa.cue...done!\n"
      "Dumping ISO track #1 - kelpa01.iso...done!\n"
      "Dumping AUDIO track #2 - kelpa02.mp3...done!\n"
      "Creating cue sheet kelpa.mount.cue...done!\n"
      "Creating log kelpa.log...done!\n"
      "\nAll Done!\n",
      Screen(run.out));
  EXPECT_TRUE(ReadFileBytes(disc + "/data.iso") == ReadFileBytes(work + "/kelpa01.iso"));
  Decoded mp3 = DecodeMp3(work + "/kelpa02.mp3");
  EXPECT_TRUE(mp3.ok);
  EXPECT_GE(mp3.Frames() + 1152, 150u * 588);
}

}  // namespace
