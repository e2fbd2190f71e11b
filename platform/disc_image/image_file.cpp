#include "disc_image/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace disc_image {

FileOpen OpenRegularFile(const std::string& path, int* fd, uint64_t* size, std::string* why) {
  int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened < 0) {
    *why = std::strerror(errno);
    return FileOpen::CannotOpen;
  }
  struct stat info;
  if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(opened);
    return FileOpen::NotRegular;
  }
  *fd = opened;
  *size = static_cast<uint64_t>(info.st_size);
  return FileOpen::Ok;
}

bool OpenImageFile(const std::string& path, LoadError* error, int* fd, uint64_t* size) {
  std::string why;
  switch (OpenRegularFile(path, fd, size, &why)) {
    case FileOpen::CannotOpen:
      error->reason = "cannot open it (" + why + ")";
      return false;
    case FileOpen::NotRegular:
      error->reason = "it is not a regular file";
      return false;
    case FileOpen::Ok:
      break;
  }
  return true;
}

}  // namespace disc_image
