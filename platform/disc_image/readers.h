// The two readers behind DiscImage::Open, and what they share.
#pragma once

#include "disc_image/disc_image.h"

#include <memory>
#include <string>

namespace disc_image {

// A cue sheet and every file it names. nullptr: *error says why.
std::unique_ptr<DiscImage> OpenCueSheet(const std::string& path, LoadError* error);

// Opens the sheet or the .iso itself. true: *file is open. false: the
// reason is put in *error, which already names path (line 0).
bool OpenImageFile(const std::string& path, ImageFile* file, LoadError* error);

}  // namespace disc_image
