// WAVE files named by a cue sheet: where their samples lie.
#pragma once

#include "disc_image/image_file.h"

#include <cstdint>
#include <string>

namespace disc_image {

// Finds the samples of a RIFF WAVE file: true with [*start, *end) the bytes
// of its data chunk (cut at the file's end). false when the file is no WAVE
// file or holds anything but 16-bit stereo PCM at 44100 Hz; *reason then
// says so, to follow the file's name ("is not a WAVE file ...").
bool FindWaveData(const ImageFile& file, uint64_t* start, uint64_t* end, std::string* reason);

}  // namespace disc_image
