// The program against a drive that we did not write: QEMU's emulated IDE
// CD-ROM drive, reached through a real Linux kernel. The guest is booted once
// for the whole suite; each test reads what one case left behind.
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const std::string kQemuDir = MORVANE_QEMU_DIR;

class RealDriveUnderQemu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = MakeTempDir("qemu");
    disc_ = work_ + "/disc.iso";
    RunResult made = MakeDisc();
    if (made.status != 0) {
      bootFailure_ = "making the disc failed:\n" + made.out + made.err;
      return;
    }
    RunResult boot = RunCommand(kQemuDir + "/boot_guest.sh",
                                {{work_ + "/guest", disc_, kQemuDir + "/guest_cases.sh"}, {}, {}, "", ""});
    if (boot.status != 0) {
      bootFailure_ = "the guest did not run its cases:\n" + boot.out + boot.err;
      return;
    }
    result_ = work_ + "/guest/result/";
    RecordProperty("guest_seconds", ReadFileBytes(work_ + "/guest/boot.time"));
  }

  // A small ISO 9660 image with enough data that a read stopping early or
  // slipping by a sector shows.
  static RunResult MakeDisc() {
    std::string tree = work_ + "/tree";
    RunCommand("/bin/mkdir", {{"-p", tree}, {}, {}, "", ""});
    std::string data;
    unsigned state = 12345;
    for (int i = 0; i < 700000; ++i) {
      state = state * 1103515245u + 12345u;
      data.push_back(static_cast<char>(state >> 16));
    }
    WriteFileBytes(tree + "/KELPA.DAT", data);
    WriteFileBytes(tree + "/README.TXT", "Kelpa sample disc\r\n");
    return RunCommand("/usr/bin/xorriso", {{"-as", "mkisofs", "-quiet", "-V", "KELPA", "-o", disc_, tree}, {}, {}, "", ""});
  }

  // The guest's files are kept for a look when anything failed.
  static void TearDownTestSuite() {
    if (::testing::UnitTest::GetInstance()->failed_test_count() == 0) {
      RunCommand("/bin/rm", {{"-rf", work_}, {}, {}, "", ""});
    } else {
      std::fprintf(stderr, "guest files kept in %s\n", work_.c_str());
    }
  }

  void SetUp() override {
    ASSERT_TRUE(bootFailure_.empty()) << bootFailure_;
  }

  static std::string Guest(const std::string& name) { return ReadFileBytes(result_ + name); }

  static std::string work_;
  static std::string disc_;
  static std::string result_;
  static std::string bootFailure_;
};

std::string RealDriveUnderQemu::work_;
std::string RealDriveUnderQemu::disc_;
std::string RealDriveUnderQemu::result_;
std::string RealDriveUnderQemu::bootFailure_;

TEST_F(RealDriveUnderQemu, KernelReadsTheWholeDiscFromTheDrive) {
  EXPECT_EQ("0\n", Guest("dd.status")) << Guest("cases.log");
  std::string read = Guest("dd.iso");
  std::string disc = ReadFileBytes(disc_);
  EXPECT_EQ(disc.size(), read.size());
  EXPECT_TRUE(read == disc) << "the kernel's copy of /dev/sr0 differs from the disc image";
}

}  // namespace
