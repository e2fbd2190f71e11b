/*
 * Runs the boot script once and leaves the outcome in static members for the tests.
 */
#include "guest_suite.h"

#include "support/folder_listing.h"

#include <cstdio>

// One copy is shared by every class derived from GuestSuite.
std::string GuestSuite::work_;
std::string GuestSuite::result_;
std::string GuestSuite::failure_;

bool GuestSuite::Boot(const std::string& script, const std::vector<std::string>& args, const std::string& guestDir) {
  RunSpec launch;
  launch.args = args;
  RunResult boot = RunCommand(script, launch);
  if (boot.status != 0) {
    Fail("the guest did not run its cases:\n" + boot.out + boot.err);
    return false;
  }
  result_ = guestDir + "/result/";
  std::string seconds = ReadFileBytes(guestDir + "/boot.time");
  // Drops trailing newlines: "12\n" becomes "12". When nothing else is there, npos + 1 wraps to 0
  // and the whole string goes.
  seconds.erase(seconds.find_last_not_of('\n') + 1);
  std::fprintf(stderr, "guest booted and ran its cases in %s s\n", seconds.c_str());
  return true;
}

std::vector<std::string> GuestSuite::WrittenFiles(const std::string& folder) {
  std::vector<std::string> written;
  for (const std::string& name : NamesIn(folder)) {
    if (name != "out" && name != "err" && name != "status" && name != "kernel.log" && name != "drive.log") {
      written.push_back(name);
    }
  }
  return written;
}
