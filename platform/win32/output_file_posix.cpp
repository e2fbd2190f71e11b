#include "output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FILE* OpenOutputFile(const char* name) {
  // Not O_TRUNC: a file that a drive reads must be found out before a single
  // byte of it is lost.
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return nullptr;
  }
  auto fail = [fd](int error) -> FILE* {
    close(fd);
    errno = error;
    return nullptr;
  };
  // The readers hold shared locks; a file system without locks (an error
  // other than EWOULDBLOCK) has no readers to protect either.
  bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!locked && errno == EWOULDBLOCK) {
    return fail(EBUSY);
  }
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    return fail(errno);
  }
  if (locked) {
    flock(fd, LOCK_UN);
  }
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    return fail(errno);
  }
  return file;
}
