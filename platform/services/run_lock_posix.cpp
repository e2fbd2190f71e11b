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
#include <cstring>
#include <ctime>

namespace {

int held = -1;
std::string heldPath;

// The lock file, made if need be. One that another user left in a shared
// folder opens for reading only, which is all a lock needs.
int OpenLockFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
      errno = EACCES;
    }
  }
  return fd;
}

// Another run that sweeps the folder holds a dead run's lock for a moment
// before it removes the file: only a lock still held after a while is a
// run's.
bool LockSoon(int fd) {
  for (int wait = 0; wait < 20; ++wait) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  errno = EWOULDBLOCK;
  return false;
}

}  // namespace

RunLockState TakeRunLock(const char* prefix, std::string* reason) {
  std::string path = RunLockName(prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = OpenLockFile(path);
    if (fd < 0) {
      *reason = path + ": " + std::strerror(errno);
      return RunLockState::Unavailable;
    }
    if (services_seams::lockFileOpened != nullptr) {
      services_seams::lockFileOpened(path.c_str());
    }
    if (!LockSoon(fd)) {
      int error = errno;
      close(fd);
      if (error == EWOULDBLOCK) {
        return RunLockState::Busy;
      }
      *reason = path + ": " + std::strerror(error);
      return RunLockState::Unavailable;
    }
    struct stat mine;
    struct stat named;
    if (fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      held = fd;
      heldPath = path;
      return RunLockState::Held;
    }
    // The run before removed it between our open and our lock.
    close(fd);
  }
  *reason = path + ": it kept going away while it was being locked";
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

std::u32string NameCodePoints(const std::string& name) {
  std::u32string points;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  const size_t size = name.size();
  for (size_t k = 0; k < size;) {
    unsigned char lead = bytes[k];
    int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = more == 0 ? lead : more == 1 ? lead & 0x1F : more == 2 ? lead & 0x0F : lead & 0x07;
    bool valid = more >= 0 && k + static_cast<size_t>(more) < size;
    for (int m = 1; valid && m <= more; ++m) {
      valid = (bytes[k + m] & 0xC0) == 0x80;
      c = (c << 6) | (bytes[k + m] & 0x3F);
    }
    // Overlong forms, surrogates and what lies past Unicode are no UTF-8.
    static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    valid = valid && c >= kLeast[more] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!valid) {
      points += static_cast<char32_t>(0x110000 + lead);
      ++k;
      continue;
    }
    points += c;
    k += static_cast<size_t>(more) + 1;
  }
  return points;
}
