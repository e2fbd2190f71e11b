// Opening the files an image is read from: regular files only, so that a
// folder, a device or a FIFO named in a sheet is refused before any read.
#pragma once

#include "disc_image/disc_image.h"

#include <cstdint>
#include <string>

namespace disc_image {

enum class FileOpen { Ok, CannotOpen, NotRegular };

// Ok: *fd is open for reading and *size is the file's length. CannotOpen:
// *why holds the system's reason. NotRegular: nothing is left open.
FileOpen OpenRegularFile(const std::string& path, int* fd, uint64_t* size, std::string* why);

// The sheet or the .iso itself: as OpenRegularFile, with the reason for a
// refusal put in error (which already names path, line 0). true: *fd, *size.
bool OpenImageFile(const std::string& path, LoadError* error, int* fd, uint64_t* size);

}  // namespace disc_image
