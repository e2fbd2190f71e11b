// One run per prefix: the lock file a run holds is the one at the lock's
// name, whatever another run did between this run's opening the file and
// its locking it.
#include "services/run_lock.h"
#include "services/seams_posix.h"
#include "support/folder_listing.h"
#include "support/run_program.h"
#include "support/temp_dirs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// What another run does at the moment the seam gives: the run before lets
// go (its file removed), and with replace a run after it makes a new file
// at the name and locks it.
struct Meddler {
  Meddler() { services_seams::lockFileOpened = Opened; }
  ~Meddler() { services_seams::lockFileOpened = nullptr; }
  static void Opened(const char* path) {
    if (opens++ > 0) {
      return;
    }
    unlink(path);
    if (replace) {
      other = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      flock(other, LOCK_EX | LOCK_NB);
    }
  }
  static int opens;
  static bool replace;
  static int other;
};
int Meddler::opens = 0;
bool Meddler::replace = false;
int Meddler::other = -1;

// true when another open file at path can be locked now.
bool Lockable(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

TEST(RunLock, TheFileHeldIsTheOneAtTheName) {
  struct Case {
    const char* what;
    bool replace;
    RunLockState state;
  } cases[] = {
      {"the run before let go: a new file is made and held", false, RunLockState::Held},
      {"another run holds a new file at the name", true, RunLockState::Busy},
  };
  Meddler meddler;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = MakeTempDir("run_lock");
    const std::string prefix = dir + "/kelpa";
    const std::string path = RunLockName(prefix.c_str());
    Meddler::opens = 0;
    Meddler::replace = c.replace;
    Meddler::other = -1;
    std::string reason;
    EXPECT_EQ(c.state, TakeRunLock(prefix.c_str(), &reason));
    EXPECT_EQ(2, Meddler::opens);  // the first file was gone by the time it was locked
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(Lockable(path));
    if (c.state == RunLockState::Held) {
      ReleaseRunLock();
    } else {
      close(Meddler::other);
      unlink(path.c_str());
    }
    EXPECT_TRUE(NamesIn(dir).empty());
  }
}

}  // namespace
