// Opening a cue sheet: its text read once, parsed, then laid out with the
// files it names. The sheet stays open with the image.
#include "disc_image/cue_layout.h"
#include "disc_image/cue_parse.h"
#include "disc_image/readers.h"

namespace disc_image {
namespace {

// A cue sheet is a few kilobytes; anything much larger is some other file.
constexpr uint64_t kMaxSheetBytes = 1 << 20;

}  // namespace

std::unique_ptr<DiscImage> OpenCueSheet(const std::string& path, LoadError* error) {
  error->path = path;
  error->line = 0;
  ImageFile file;
  if (!OpenImageFile(path, &file, error)) {
    return nullptr;
  }
  if (file.Size() > kMaxSheetBytes) {
    error->reason = "it is too large to be a cue sheet";
    return nullptr;
  }
  std::string text(static_cast<size_t>(file.Size()), '\0');
  const int64_t got = text.empty() ? 0 : file.ReadAt(0, reinterpret_cast<uint8_t*>(&text[0]), text.size());
  if (got < 0) {
    error->reason = "cannot read it";
    return nullptr;
  }
  text.resize(static_cast<size_t>(got));

  CueSheet sheet;
  ParseFailure failure;
  if (!ParseCueSheet(text, &sheet, &failure)) {
    error->line = failure.line;
    error->reason = failure.reason;
    return nullptr;
  }
  std::unique_ptr<DiscImage> image = LayOutCueSheet(path, sheet, std::move(file), &failure);
  if (!image) {
    error->line = failure.line;
    error->reason = failure.reason;
  }
  return image;
}

}  // namespace disc_image
