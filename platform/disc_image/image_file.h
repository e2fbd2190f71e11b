// Opening the files an image is read from: regular files only, so that a
// folder, a device or a FIFO named in a sheet is refused before any read.
#pragma once

#include <cstdint>
#include <string>

namespace disc_image {

enum class FileOpen { Ok, CannotOpen, NotRegular };

// Ok: *fd is open for reading and *size is the file's length. CannotOpen:
// *why holds the system's reason. NotRegular: nothing is left open.
FileOpen OpenRegularFile(const std::string& path, int* fd, uint64_t* size, std::string* why);

}  // namespace disc_image
