// The run lock on POSIX: flock(2) on the lock file, which is removed while
// still locked, so that a run that opened it just before sees the name gone
// once it has the lock, and starts again with a new file.
#include "run_lock.h"

#include "seams_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int held = -1;
std::string heldPath;

}  // namespace

RunLockState TakeRunLock(const char* prefix) {
  std::string path = RunLockName(prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      return RunLockState::Unavailable;
    }
    if (services_seams::lockFileOpened != nullptr) {
      services_seams::lockFileOpened(path.c_str());
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) {
        continue;
      }
      int error = errno;
      close(fd);
      return error == EWOULDBLOCK ? RunLockState::Busy : RunLockState::Unavailable;
    }
    struct stat mine;
    struct stat named;
    if (fstat(fd, &mine) == 0 && stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      held = fd;
      heldPath = path;
      return RunLockState::Held;
    }
    // The run before removed it between our open and our lock.
    close(fd);
  }
  return RunLockState::Unavailable;
}

void ReleaseRunLock() {
  if (held < 0) {
    return;
  }
  unlink(heldPath.c_str());
  close(held);
  held = -1;
}
