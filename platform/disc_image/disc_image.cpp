#include "disc_image/disc_image.h"

#include "disc_image/image_file.h"
#include "disc_image/sector.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace disc_image {

std::unique_ptr<DiscImage> OpenCueSheet(const std::string& path, LoadError* error);

namespace {

bool EndsWithIso(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".iso";
}

std::unique_ptr<DiscImage> OpenIso(const std::string& path, LoadError* error) {
  error->path = path;
  error->line = 0;
  int fd = -1;
  uint64_t size = 0;
  if (!OpenImageFile(path, error, &fd, &size)) {
    return nullptr;
  }
  uint64_t sectors = (size + kUserDataSize - 1) / kUserDataSize;
  if (sectors == 0 || sectors > static_cast<uint64_t>(kMaxLeadOut)) {
    ::close(fd);
    error->reason = sectors == 0 ? "the image is empty" : "the image is longer than a compact disc";
    return nullptr;
  }
  DiscImage::DataFile file;
  file.fd = fd;
  file.end = size;
  DiscImage::Span span;
  span.lba = 0;
  span.count = static_cast<int32_t>(sectors);
  span.file = 0;
  span.offset = 0;
  span.sectorSize = kUserDataSize;
  span.kind = SectorKind::Mode1;
  Track track;
  track.number = 1;
  track.control = 0x04;
  track.kind = SectorKind::Mode1;
  track.start = 0;
  return std::make_unique<DiscImage>(std::vector<DiscImage::DataFile>{file}, std::vector<DiscImage::Span>{span},
                                     std::vector<Track>{track}, std::vector<DiscImage::LbaRange>{}, std::string());
}

// Reads up to length bytes at offset, stopping at end; the rest is zero
// (the last sector of a file may be cut short). false on a read error, and
// when the file has shrunk below end since it was opened: zeros in place of
// the missing bytes would pass for the disc's own data.
bool ReadFileBytes(const DiscImage::DataFile& file, uint64_t offset, uint8_t* out, size_t length) {
  size_t wanted = 0;
  if (offset < file.end) wanted = static_cast<size_t>(std::min<uint64_t>(length, file.end - offset));
  size_t done = 0;
  while (done < wanted) {
    ssize_t got = ::pread(file.fd, out + done, wanted - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    done += static_cast<size_t>(got);
  }
  std::memset(out + done, 0, length - done);
  return true;
}

}  // namespace

std::string DescribeLoadError(const LoadError& error) {
  std::string text = "Disc image " + error.path;
  if (error.line > 0) text += ", line " + std::to_string(error.line);
  return text + ": " + error.reason;
}

std::unique_ptr<DiscImage> DiscImage::Open(const std::string& path, LoadError* error) {
  if (EndsWithIso(path)) return OpenIso(path, error);
  return OpenCueSheet(path, error);
}

DiscImage::DiscImage(std::vector<DataFile> files, std::vector<Span> spans, std::vector<Track> tracks,
                     std::vector<LbaRange> unreadable, std::string catalog)
    : files_(std::move(files)),
      spans_(std::move(spans)),
      tracks_(std::move(tracks)),
      unreadable_(std::move(unreadable)),
      catalog_(std::move(catalog)) {
  leadOut_ = spans_.empty() ? 0 : spans_.back().lba + spans_.back().count;
}

DiscImage::~DiscImage() {
  for (DataFile& file : files_)
    if (file.fd >= 0) ::close(file.fd);
}

ReadStatus DiscImage::ReadSector(int32_t lba, uint8_t* raw, SectorKind* kind, bool userDataOnly) const {
  if (lba < 0 || lba >= leadOut_) return ReadStatus::OutsideDisc;
  auto after = std::upper_bound(spans_.begin(), spans_.end(), lba,
                                [](int32_t value, const Span& span) { return value < span.lba; });
  const Span& span = *(after - 1);
  *kind = span.kind;
  for (const LbaRange& range : unreadable_)
    if (lba >= range.first && lba <= range.last) return ReadStatus::Unreadable;

  const int32_t inSpan = lba - span.lba;
  if (span.file < 0) {
    if (span.kind == SectorKind::Mode1)
      BuildMode1Sector(lba, nullptr, raw);
    else if (span.kind == SectorKind::Mode2)
      BuildZeroMode2Sector(lba, raw);
    else
      std::memset(raw, 0, kRawSectorSize);
    return ReadStatus::Ok;
  }
  const DataFile& file = files_[static_cast<size_t>(span.file)];
  const uint64_t offset = span.offset + static_cast<uint64_t>(inSpan) * span.sectorSize;
  if (span.sectorSize == kUserDataSize && userDataOnly) {
    return ReadFileBytes(file, offset, raw + kUserDataOffset, kUserDataSize) ? ReadStatus::Ok : ReadStatus::Unreadable;
  }
  if (span.sectorSize == kUserDataSize) {
    uint8_t data[kUserDataSize];
    if (!ReadFileBytes(file, offset, data, sizeof data)) return ReadStatus::Unreadable;
    BuildMode1Sector(lba, data, raw);
    return ReadStatus::Ok;
  }
  if (!ReadFileBytes(file, offset, raw, kRawSectorSize)) return ReadStatus::Unreadable;
  return ReadStatus::Ok;
}

}  // namespace disc_image
