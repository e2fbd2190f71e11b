// Image files on POSIX systems: open(2) without waiting, a type check on
// the open descriptor, a shared flock(2), and pread(2).
#include "disc_image/image_file.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace disc_image {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  return "a special file";
}

}  // namespace

FileOpen ImageFile::Open(const std::string& path, std::string* why) {
  Close();
  // O_NONBLOCK: a FIFO with no writer, or a device, would otherwise keep
  // open() waiting before its type could be looked at.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info;
    // Sockets cannot be opened at all (ENXIO): name what is there instead.
    if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      *why = KindOf(info.st_mode);
      return FileOpen::NotRegular;
    }
    *why = std::strerror(error);
    return error == ENOENT || error == ENOTDIR ? FileOpen::NotFound : FileOpen::CannotOpen;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *why = std::strerror(errno);
    ::close(fd);
    return FileOpen::CannotOpen;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = KindOf(info.st_mode);
    ::close(fd);
    return FileOpen::NotRegular;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A program that writes the file holds it with LOCK_EX; waiting for it
  // could be waiting for ever. A file system without flock() still reads.
  while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno == EWOULDBLOCK) {
      *why = "another program holds it locked for writing";
      ::close(fd);
      return FileOpen::CannotOpen;
    }
    break;
  }
  handle_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
  path_ = path;
  return FileOpen::Ok;
}

void ImageFile::Close() {
  if (handle_ == kNoHandle) {
    return;
  }
  ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

int64_t ImageFile::SystemRead(uint64_t offset, uint8_t* out, size_t length) const {
  for (;;) {
    const ssize_t got = ::pread(static_cast<int>(handle_), out, length, static_cast<off_t>(offset));
    if (got >= 0) {
      return got;
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

char ImageListSeparator() { return ':'; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

size_t RootLength(const std::string& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

bool ListFolder(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) {
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    names->push_back(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

}  // namespace disc_image
