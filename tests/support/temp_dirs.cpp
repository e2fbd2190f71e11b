/*
 * Makes the tests' temporary folders and removes or keeps each one when its owner ends.
 * MakeTempDir asks gtest what is running to choose the owner, and Track records path and life in
 * made, under madeLock. A listener registered during static initialisation calls Settle as each
 * test, each suite and the program end; Settle takes the matching records out, then removes the
 * trees or prints their paths.
 */
#include "temp_dirs.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

enum class Life { kTest, kSuite, kProgram };

struct Made {
  std::string path;
  Life life;
};

std::mutex madeLock;
std::vector<Made> made;

void Track(const std::string& path, Life life) {
  std::lock_guard<std::mutex> guard(madeLock);
  made.push_back({path, life});
}

std::string FreshDir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/morvane-test-" + tag + "-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable copy that ends in a null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  return std::string(name.data());
}

// Removes or keeps every folder of one life, as passed says.
void Settle(Life life, bool passed) {
  // The paths leave made under the lock and are dealt with after it, so a slow removal does not
  // hold up Track.
  std::vector<std::string> mine;
  {
    std::lock_guard<std::mutex> guard(madeLock);
    for (auto it = made.begin(); it != made.end();) {
      if (it->life == life) {
        mine.push_back(it->path);
        it = made.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::string& path : mine) {
    if (!passed) {
      // support_test searches the probe's output for this exact wording.
      std::printf("Kept for a look: %s\n", path.c_str());
    } else if (!RemoveTree(path)) {
      std::printf("Could not remove %s\n", path.c_str());
    }
  }
  std::fflush(stdout);
}

class TempDirSettler : public ::testing::EmptyTestEventListener {
  // Failed() is false for a skipped test too, so its folders are removed.
  void OnTestEnd(const ::testing::TestInfo& test) override { Settle(Life::kTest, !test.result()->Failed()); }
  void OnTestSuiteEnd(const ::testing::TestSuite& suite) override { Settle(Life::kSuite, !suite.Failed()); }
  void OnTestProgramEnd(const ::testing::UnitTest& program) override {
    // Folders of a test or suite that never came to its end (a fatal
    // failure in a suite's set-up) are the program's to settle now.
    bool passed = !program.Failed() && !program.ad_hoc_test_result().Failed();
    Settle(Life::kTest, passed);
    Settle(Life::kSuite, passed);
    Settle(Life::kProgram, passed);
  }
};

// gtest owns an appended listener and deletes it.
const bool kSettlerAdded = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TempDirSettler);
  return true;
}();

// Entries can be removed only from a folder its owner may write and enter: 0555 becomes 0755 here.
// The walk goes on even when chmod fails.
int MakeWritable(const char* path, const struct stat* info, int kind, FTW*) {
  if (kind == FTW_D || kind == FTW_DNR) {
    chmod(path, (info->st_mode & 07777) | S_IRWXU);
  }
  return 0;
}

// A result of -1 stops the walk at the first entry that will not go.
int RemoveOne(const char* path, const struct stat*, int kind, FTW*) {
  const bool folder = kind == FTW_DP || kind == FTW_D || kind == FTW_DNR;
  return (folder ? rmdir(path) : unlink(path)) == 0 ? 0 : -1;
}

}  // namespace

std::string MakeTempDir(const std::string& tag) {
  (void)kSettlerAdded;
  const ::testing::UnitTest* program = ::testing::UnitTest::GetInstance();
  // The test is asked about first, because its suite is current as well while it runs.
  Life life = program->current_test_info() != nullptr    ? Life::kTest
              : program->current_test_suite() != nullptr ? Life::kSuite
                                                         : Life::kProgram;
  std::string path = FreshDir(tag);
  Track(path, life);
  return path;
}

std::string MakeLastingTempDir(const std::string& tag) {
  (void)kSettlerAdded;
  std::string path = FreshDir(tag);
  Track(path, Life::kProgram);
  return path;
}

bool RemoveTree(const std::string& path) {
  struct stat info;
  // lstat looks at a link itself, so a dangling one still counts as there. A path that does not
  // exist counts as removed.
  if (lstat(path.c_str(), &info) != 0) {
    return true;
  }
  // Folders first opened up (a test may leave one read-only), then
  // everything removed from the leaves up.
  nftw(path.c_str(), MakeWritable, 16, FTW_PHYS | FTW_MOUNT);
  // FTW_DEPTH is needed because rmdir refuses a folder that still has entries.
  nftw(path.c_str(), RemoveOne, 16, FTW_PHYS | FTW_MOUNT | FTW_DEPTH);
  // Whether path is still there decides the result, not what either walk returned.
  return lstat(path.c_str(), &info) != 0;
}
