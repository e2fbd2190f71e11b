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

enum class Identity { Same, Other, Unknown };

// The access time of the file open as fd, asked of the file system itself:
// a FUSE mount would answer from what it saw a second ago.
bool AccessTime(int fd, struct timespec* time) {
  struct statx info;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_ATIME, &info) != 0 ||
      (info.stx_mask & STATX_ATIME) == 0) {
    return false;
  }
  time->tv_sec = info.stx_atime.tv_sec;
  time->tv_nsec = info.stx_atime.tv_nsec;
  return true;
}

// Whether input, a file that the process reads under another device and
// inode, is the file open as fd: a FUSE or overlay mount shows a file under
// numbers of its own. Content proves nothing (a copy is another file), so
// fd's access time is set to a mark no file of the two has, looked for
// through input, and put back.
Identity SameFileThrough(int fd, const struct stat& file, int input) {
  struct timespec before;
  if (!AccessTime(input, &before)) {
    return Identity::Unknown;
  }
  // Whole days, far from both: a file system that keeps coarse times keeps
  // this one too.
  time_t earliest = before.tv_sec < file.st_atim.tv_sec ? before.tv_sec : file.st_atim.tv_sec;
  time_t day = 86400;
  struct timespec mark[2] = {{(earliest / day - 2) * day, 0}, {0, UTIME_OMIT}};
  if (futimens(fd, mark) != 0) {
    return Identity::Unknown;
  }
  struct timespec after;
  bool seen = AccessTime(input, &after);
  struct timespec restore[2] = {file.st_atim, {0, UTIME_OMIT}};
  futimens(fd, restore);
  if (!seen) {
    return Identity::Unknown;
  }
  if (SameTime(after, mark[0])) {
    return Identity::Same;
  }
  // Anything else moved it in between: no answer.
  return SameTime(after, before) ? Identity::Other : Identity::Unknown;
}

// Whether the regular file open as fd (its status known) is one that this
// process holds open for reading, by the same device and inode or, where a
// mount shows it under others, by the mark above. Only a file of the same
// size and modification time can be the same file under other numbers.
Identity HeldForReading(int fd, const struct stat& file) {
  DIR* open = opendir("/proc/self/fd");
  if (open == nullptr) {
    return Identity::Unknown;
  }
  Identity held = Identity::Other;
  while (held != Identity::Same) {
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
    // The drive opens its files read-only; the program's own outputs are
    // open for writing and are no input.
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (info.st_dev == file.st_dev && info.st_ino == file.st_ino) {
      held = Identity::Same;
    } else if (info.st_size == file.st_size && SameTime(info.st_mtim, file.st_mtim)) {
      Identity through = SameFileThrough(fd, file, descriptor);
      if (through != Identity::Other) {
        held = through;
      }
    }
  }
  closedir(open);
  return held;
}

// Whether replacing path would take away a file that a drive reads: one
// this process holds open (by any of its names or mounts), or one that any
// process holds under a shared lock, as the disc-image code does. A link at
// path counts by the file it leads to. 0: it may go; EBUSY: it is read;
// kOutputNameMayBeInput: it may be, and nothing can tell.
int ReadByARun(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  struct stat info;
  int refusal = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // A file system without locks (an error other than EWOULDBLOCK) has no
    // readers to find that way.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      refusal = EBUSY;
    } else {
      Identity held = HeldForReading(fd, info);
      refusal = held == Identity::Same ? EBUSY : held == Identity::Unknown ? kOutputNameMayBeInput : 0;
    }
  }
  close(fd);
  return refusal;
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

// Locks the file open as fd, without waiting, and checks that path still
// names it: a run that holds its temporary files and run lock this way is
// alive to every other run.
bool HoldsItsName(int fd, const std::string& path) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  struct stat mine;
  struct stat named;
  return fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

// ".morvane-XXXXXX", an output's temporary file, or ".morvane-HASH.lock",
// a run lock.
bool IsTemporaryName(const char* name) {
  constexpr char kStem[] = ".morvane-";
  if (std::strncmp(name, kStem, sizeof kStem - 1) != 0) {
    return false;
  }
  const char* tail = name + sizeof kStem - 1;
  size_t length = std::strlen(tail);
  return length == 6 || (length == 16 + 5 && std::strcmp(tail + 16, ".lock") == 0);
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
  return ReadByARun(path);
}

int StartWorking(OutputFile* out) {
  // The temporary file is locked for as long as the run holds it, so that a
  // later run can tell it from one that a run which died left behind. A
  // file that went between mkstemp and the lock was such a run's sweep.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string working = FolderOf(out->name) + ".morvane-XXXXXX";
    int fd = mkstemp(&working[0]);
    if (fd < 0) {
      return errno;
    }
    if (!HoldsItsName(fd, working)) {
      close(fd);
      continue;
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
  return EAGAIN;
}

int RemoveDeadTemporaries(const std::string& nameInFolder) {
  std::string folder = FolderOf(nameInFolder);
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) {
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    if (!IsTemporaryName(entry->d_name)) {
      continue;
    }
    std::string path = folder + entry->d_name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && HoldsItsName(fd, path) && unlink(path.c_str()) == 0) {
      ++removed;
    }
    close(fd);
  }
  closedir(listing);
  return removed;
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
