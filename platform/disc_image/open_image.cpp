// Opening a disc image by its file's name: a plain .iso, or a cue sheet.
#include "disc_image/readers.h"
#include "disc_image/sector.h"

#include <cctype>

namespace disc_image {
namespace {

// Only the last four bytes count, compared in lower case, so "GAME.ISO" matches. The length check
// has to come first: size() - 4 would wrap round for a shorter path.
bool EndsWithIso(const std::string& path) {
  if (path.size() < 4) {
    return false;
  }
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return tail == ".iso";
}

std::unique_ptr<DiscImage> OpenIso(const std::string& path, LoadError* error) {
  error->path = path;
  error->line = 0;
  ImageFile file;
  if (!OpenImageFile(path, &file, error)) {
    return nullptr;
  }
  const uint64_t size = file.Size();
  // Rounds up so that a last sector cut short still counts: 4097 bytes give (4097 + 2047) / 2048 =
  // 3 sectors. An empty file gives 0 and is refused next.
  const uint64_t sectors = (size + kUserDataSize - 1) / kUserDataSize;
  if (sectors == 0 || sectors > static_cast<uint64_t>(kMaxLeadOut)) {
    error->reason = sectors == 0 ? "the image is empty" : "the image is longer than a compact disc";
    return nullptr;
  }
  DiscImage::Contents contents;
  // size was taken before this move; file no longer owns the open image afterwards.
  contents.files.push_back({std::move(file), size});
  DiscImage::Span span;
  span.lba = 0;
  span.count = static_cast<int32_t>(sectors);
  span.file = 0;
  span.offset = 0;
  span.sectorSize = kUserDataSize;
  span.kind = SectorKind::Mode1;
  contents.spans.push_back(span);
  Track track;
  track.number = 1;
  track.control = 0x04;
  track.kind = SectorKind::Mode1;
  track.start = 0;
  contents.tracks.push_back(track);
  return std::make_unique<DiscImage>(std::move(contents));
}

}  // namespace

// Turns the platform's phrase into a sentence: "a folder" becomes "it is a folder, not a regular
// file". Only reason is set here, so a caller fills in path and line itself, as OpenIso does
// first.
bool OpenImageFile(const std::string& path, ImageFile* file, LoadError* error) {
  std::string why;
  switch (file->Open(path, &why)) {
    case FileOpen::Ok:
      return true;
    case FileOpen::NotRegular:
      error->reason = "it is " + why + ", not a regular file";
      return false;
    case FileOpen::NotFound:
    case FileOpen::CannotOpen:
      break;
  }
  error->reason = "cannot open it (" + why + ")";
  return false;
}

std::unique_ptr<DiscImage> DiscImage::Open(const std::string& path, LoadError* error) {
  // The name alone decides: a path without the .iso ending is read as a cue sheet, whatever it
  // holds.
  if (EndsWithIso(path)) {
    return OpenIso(path, error);
  }
  return OpenCueSheet(path, error);
}

}  // namespace disc_image
