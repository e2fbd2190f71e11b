// A test program whose tests make folders and pass or fail as told, for
// support_test to see what is left of them afterwards.
#include "support/temp_dirs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

std::string Made(const std::string& tag) {
  std::string dir = MakeTempDir(tag);
  // Something that a plain rmdir would not remove: a read-only folder
  // with a file in it.
  mkdir((dir + "/locked").c_str(), 0755);
  FILE* file = std::fopen((dir + "/locked/file").c_str(), "w");
  if (file) {
    std::fclose(file);
  }
  chmod((dir + "/locked").c_str(), 0555);
  return dir;
}

bool Fails(const char* name) {
  const char* failing = std::getenv("PROBE_FAIL");
  return failing != nullptr && std::string(failing).find(name) != std::string::npos;
}

class Suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Made("probe-suite"); }
};

TEST_F(Suite, First) {
  Made("probe-first");
  EXPECT_FALSE(Fails("first"));
}

TEST_F(Suite, Second) {
  Made("probe-second");
  MakeLastingTempDir("probe-lasting");
  EXPECT_FALSE(Fails("second"));
}

}  // namespace
