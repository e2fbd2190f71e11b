// What the suites that boot a QEMU guest share: one boot serves every test
// of the suite, a failed boot fails each test with its reason, and the
// guest's results are read from its result folder. The suite's folder is a
// MakeTempDir of the suite's set-up, kept when anything failed.
#pragma once

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class GuestSuite : public ::testing::Test {
 protected:
  // Runs the boot script (tests/qemu/boot_guest.sh or its like) with args,
  // whose guest folder is guestDir. true when the guest ran its cases:
  // result_ is then guestDir/result/ and the boot's time is printed. false
  // otherwise, with the reason kept for every test (Fail).
  static bool Boot(const std::string& script, const std::vector<std::string>& args, const std::string& guestDir);

  // Every test of the suite fails from now on with why.
  static void Fail(const std::string& why) { failure_ = why; }

  void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

  // The files a case wrote in folder (a path), sorted, without what the
  // cases scripts keep beside them: out, err, status, kernel.log, drive.log.
  static std::vector<std::string> WrittenFiles(const std::string& folder);

  // A file the guest left in its result folder.
  static std::string Guest(const std::string& name) { return ReadFileBytes(result_ + name); }

  static std::string work_;     // the suite's own folder
  static std::string result_;   // the guest's results, with a trailing "/"
  static std::string failure_;  // why the set-up failed, or empty
};
