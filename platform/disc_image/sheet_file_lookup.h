// Finding the files that a cue sheet names. Sheets are often written on
// Windows, where names do not care about case and "\" separates folders:
// a name that is not there as written is looked for without regard to
// (ASCII) case, folder by folder, from the sheet's own folder.
#pragma once

#include "disc_image/image_file.h"

#include <string>

namespace disc_image {

// Opens the file that a sheet at sheetPath names as name (relative to the
// sheet's folder unless it starts at a root). true: *file is open. false:
// *reason says why, naming the file as the sheet does: it cannot be opened,
// it is not a regular file, or several files match it when case is not
// looked at (they are listed).
bool OpenSheetFile(const std::string& sheetPath, const std::string& name, ImageFile* file, std::string* reason);

}  // namespace disc_image
