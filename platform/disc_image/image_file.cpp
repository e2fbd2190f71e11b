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

}  // namespace disc_image
