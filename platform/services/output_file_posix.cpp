// Outputs on POSIX: mkstemp(3) beside the final name, fsync(2), rename(2),
// and a look at what the process holds open for reading before any name is
// replaced.
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output_file_system.h"
#include "seams_posix.h"

namespace {

// The folder part of path, up to and including its last '/'.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What a name that is not a file is refused with; 0 for a file or a link.
int RefusalFor(mode_t mode) {
  if (S_ISDIR(mode)) {
    return kOutputNameIsFolder;
  }
  if (S_ISFIFO(mode)) {
    return kOutputNameIsFifo;
  }
  if (S_ISSOCK(mode)) {
    return kOutputNameIsSocket;
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return kOutputNameIsDevice;
  }
  return 0;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads length bytes at offset, whole. false on any shortfall.
bool ReadWhole(int fd, off_t offset, char* out, size_t length) {
  while (length > 0) {
    ssize_t got = pread(fd, out, length, offset);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    out += got;
    offset += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

// The first and the last block of two files of one size are the same.
bool SameEnds(int a, int b, off_t size) {
  constexpr size_t kBlock = 4096;
  char x[kBlock];
  char y[kBlock];
  size_t first = size < static_cast<off_t>(kBlock) ? static_cast<size_t>(size) : kBlock;
  if (!ReadWhole(a, 0, x, first) || !ReadWhole(b, 0, y, first) || std::memcmp(x, y, first) != 0) {
    return false;
  }
  off_t last = size - static_cast<off_t>(first);
  return ReadWhole(a, last, x, first) && ReadWhole(b, last, y, first) && std::memcmp(x, y, first) == 0;
}

// Whether the regular file open as fd (its status known) is one that this
// process holds open for reading. Where device and inode differ, a FUSE or
// overlay mount may still show the same file: then size, modification time
// and both ends of it tell.
bool HeldForReading(int fd, const struct stat& file) {
  DIR* open = opendir("/proc/self/fd");
  if (open == nullptr) {
    return false;
  }
  bool held = false;
  while (!held) {
    const dirent* entry = readdir(open);
    if (entry == nullptr) {
      break;
    }
    char* end = nullptr;
    long other = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || other == fd || other == dirfd(open)) {
      continue;
    }
    int descriptor = static_cast<int>(other);
    int flags = fcntl(descriptor, F_GETFL);
    struct stat info;
    // The drive opens its files read-only; the program's own outputs and
    // its run lock are open for writing and are no input.
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (info.st_dev == file.st_dev && info.st_ino == file.st_ino) {
      held = true;
    } else if (info.st_size == file.st_size && SameTime(info.st_mtim, file.st_mtim)) {
      held = SameEnds(descriptor, fd, file.st_size);
    }
  }
  closedir(open);
  return held;
}

// Whether replacing path would take away a file that a drive reads: one
// this process holds open (by any of its names or mounts), or one that any
// process holds under a shared lock, as the disc-image code does. A link at
// path counts by the file it leads to.
bool ReadByARun(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info;
  bool busy = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // A file system without locks (an error other than EWOULDBLOCK) has no
    // readers to find that way.
    busy = (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || HeldForReading(fd, info);
  }
  close(fd);
  return busy;
}

// A rename lasts only once its folder is on the disk too.
void FlushFolder(const std::string& path) {
  std::string folder = FolderOf(path);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// The mode a file made by fopen would have.
mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// A link at path counts as a file that may go.
int MayReplace(const std::string& path, bool* exists) {
  struct stat entry;
  *exists = false;
  if (lstat(path.c_str(), &entry) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  *exists = true;
  if (int refusal = RefusalFor(entry.st_mode)) {
    return refusal;
  }
  return ReadByARun(path) ? EBUSY : 0;
}

int StartWorking(OutputFile* out) {
  std::string working = FolderOf(out->name) + ".morvane-XXXXXX";
  int fd = mkstemp(&working[0]);
  if (fd < 0) {
    return errno;
  }
  FILE* stream = nullptr;
  int writer = -1;
  if (fchmod(fd, CreationMode()) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || (writer = dup(fd)) < 0 ||
      fcntl(writer, F_SETFD, FD_CLOEXEC) != 0 || (stream = fdopen(writer, "wb")) == nullptr) {
    int error = errno;
    if (writer >= 0) {
      close(writer);
    }
    close(fd);
    unlink(working.c_str());
    return error;
  }
  out->working = working;
  out->fd = fd;
  out->stream = stream;
  return 0;
}

int SettleStream(FILE*) { return 0; }

int FlushWorking(OutputFile* out) {
  // A file system that cannot flush a file (EINVAL) keeps it as any other.
  if (services_seams::flushToDisk(out->fd) != 0 && errno != EINVAL) {
    return errno;
  }
  return 0;
}

int MoveWorking(OutputFile* out, const std::string& path) {
  if (rename(out->working.c_str(), path.c_str()) != 0) {
    return errno;
  }
  FlushFolder(path);
  return 0;
}

void RemoveWorking(OutputFile* out) { unlink(out->working.c_str()); }

void CloseWorking(OutputFile* out) {
  if (out->fd >= 0) {
    close(out->fd);
  }
}
