// A disk that fills up while each kind of file is written. The disk is a
// small tmpfs mounted for the test, so the test needs root (CI runs as
// root); elsewhere it is skipped with a note.
#include "fault_support.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to mount a small tmpfs";
    }
    dir_ = MakeTempDir("faults-full");
  }
  void TearDown() override {
    if (mounted_) {
      umount2(dir_.c_str(), MNT_DETACH);
    }
  }
  // Mounts a tmpfs of size bytes on the test folder.
  void Mount(const std::string& size) {
    ASSERT_EQ(0, mount("morvane-test", dir_.c_str(), "tmpfs", 0, ("size=" + size).c_str()))
        << "running as root, yet a tmpfs cannot be mounted: " << std::strerror(errno);
    mounted_ = true;
  }
  RunResult Rip(const std::vector<std::string>& args, const char* segments = "on") {
    RunSpec launch;
    launch.args = args;
    launch.setEnv["VIRTUAL_CDROMS"] = SamplePath("sample.cue");
    launch.setEnv["LAME_ENC_SEGMENTS"] = segments;
    launch.workDir = dir_;
    return RunMorvane(launch);
  }
  std::string dir_;
  bool mounted_ = false;
};

// One page, already taken: the sheet's bytes never reach the disk.
TEST_F(FullDisk, CueSheet) {
  Mount("4k");
  WriteFileBytes(dir_ + "/filler", "x");
  RunResult run = Rip({"-cue", "kelpa"});
  EXPECT_EQ(2, run.status);
  EXPECT_BYTES_EQ("kelpa.cue: No space left on device\r\nkelpa.cue.part: kept, not whole\r\n", run.err);
  EXPECT_BYTES_EQ(
      "\r\nDumping CUE using kelpa as a prefix\r\n"
      "Creating cue sheet kelpa.cue...Could not write kelpa.cue\r\n"
      "\r\nAll Done!\r\n",
      run.out);
}

// The image stops where the disk filled; what is kept is the disc's data.
TEST_F(FullDisk, DataImage) {
  Mount("128k");
  RunResult run = Rip({"-data", "kelpa"});
  EXPECT_EQ(2, run.status);
  // The log, written last, finds the disk full too: a failed output like any other.
  EXPECT_BYTES_EQ(
      "Output file write error\r\nkelpa01.iso: No space left on device\r\nkelpa01.iso.part: kept, not whole\r\n"
      "kelpa.log: No space left on device\r\nkelpa.log.part: kept, not whole\r\n",
      run.err);
  EXPECT_BYTES_EQ(Golden("faults/full-data.screen"), Screen(run.out));
  EXPECT_FALSE(FileExists(dir_ + "/kelpa01.iso"));
  std::string image = ReadFileBytes(dir_ + "/kelpa01.iso.part");
  EXPECT_LT(image.size(), 133u * 2048);
  EXPECT_TRUE(ReadFileBytes(SamplePath("reference/track01.iso")).compare(0, image.size(), image) == 0);
}

// Every audio track fails on the full disk, none is reported done, and the
// run still reaches its end. The cue sheet and the image fitted first.
// The encoder's segments come back when they are done, so where the disk
// fills depends on timing; with one encoder the screen is the same on every
// run, and it is compared only then.
TEST_F(FullDisk, Mp3) {
  for (const char* segments : {"on", "off"}) {
    SCOPED_TRACE(segments);
    Mount("768k");
    RunResult run = Rip({"kelpa"}, segments);
    EXPECT_EQ(2, run.status);
    EXPECT_BYTES_EQ(
        "Output file write error\r\nkelpa02.mp3: No space left on device\r\nkelpa02.mp3.part: kept, not whole\r\n"
        "Output file write error\r\nkelpa03.mp3: No space left on device\r\nkelpa03.mp3.part: kept, not whole\r\n"
        "Output file write error\r\nkelpa04.mp3: No space left on device\r\nkelpa04.mp3.part: kept, not whole\r\n"
        "kelpa.mount.cue: No space left on device\r\nkelpa.mount.cue.part: kept, not whole\r\n"
        "kelpa.log: No space left on device\r\nkelpa.log.part: kept, not whole\r\n",
        run.err);
    EXPECT_EQ(std::string::npos, Screen(run.out).find("mp3...done!"));
    if (std::string(segments) == "off") {
      EXPECT_BYTES_EQ(Golden("faults/full-mp3.screen"), Screen(run.out));
    }
    EXPECT_BYTES_EQ(Golden("aspi/kelpa.cue"), ReadFileBytes(dir_ + "/kelpa.cue"));
    EXPECT_TRUE(ReadFileBytes(SamplePath("reference/track01.iso")) == ReadFileBytes(dir_ + "/kelpa01.iso"));
    umount2(dir_.c_str(), MNT_DETACH);
    mounted_ = false;
  }
}

}  // namespace
