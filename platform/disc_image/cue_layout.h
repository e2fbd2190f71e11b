// A parsed cue sheet laid out on the disc: its files opened, every sector
// of every track given an LBA, gaps generated in no file.
#pragma once

#include "disc_image/cue_parse.h"
#include "disc_image/disc_image.h"

#include <memory>
#include <string>

namespace disc_image {

// Opens every file that sheet names (relative to the sheet at sheetPath)
// and lays its tracks out. A track's LBA is the start of its file on the
// disc + its INDEX 01 time + the generated sectors (PREGAP, POSTGAP) before
// it; INDEX 00 sectors come from the file. A later session's first track
// also has the gap between sessions before it (disc_image.h). The image
// keeps sheetFile open.
// nullptr: *failure names the line and the reason (a file that cannot be
// opened, a WAVE file that is not 16-bit stereo, a file shorter than its
// INDEX times, a disc longer than 99:59:74).
std::unique_ptr<DiscImage> LayOutCueSheet(const std::string& sheetPath, const CueSheet& sheet, ImageFile sheetFile,
                                          ParseFailure* failure);

}  // namespace disc_image
