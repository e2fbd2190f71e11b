#include "disc_image/disc_image.h"

#include "disc_image/sector.h"

#include <algorithm>
#include <cstring>

namespace disc_image {
namespace {

// Reads up to length bytes at offset, stopping at end; the rest is zero
// (the last sector of a file may be cut short). false on a read error, and
// when the file has shrunk below end since it was opened: zeros in place of
// the missing bytes would pass for the disc's own data.
bool ReadFileBytes(const DiscImage::DataFile& file, uint64_t offset, uint8_t* out, size_t length) {
  size_t wanted = 0;
  if (offset < file.end) {
    // With end 5000, offset 4096 and length 2048, 904 bytes are read and the other 1144 become
    // zero. An offset at or past end reads nothing and gives all zeros.
    wanted = static_cast<size_t>(std::min<uint64_t>(length, file.end - offset));
  }
  if (wanted && file.file.ReadAt(offset, out, wanted) != static_cast<int64_t>(wanted)) {
    return false;
  }
  std::memset(out + wanted, 0, length - wanted);
  return true;
}

}  // namespace

std::string DescribeLoadError(const LoadError& error) {
  std::string text = "Disc image " + error.path;
  if (error.line > 0) {
    text += ", line " + std::to_string(error.line);
  }
  return text + ": " + error.reason;
}

DiscImage::DiscImage(Contents contents) : contents_(std::move(contents)) {
  const std::vector<Span>& spans = contents_.spans;
  leadOut_ = spans.empty() ? 0 : spans.back().lba + spans.back().count;
  // The table of sessions is filled in here so that callers find a session even on a disc whose
  // sheet names none.
  if (contents_.sessions.empty() && !contents_.tracks.empty()) {
    Session whole;
    whole.lastTrack = contents_.tracks.size() - 1;
    whole.leadOut = leadOut_;
    contents_.sessions.push_back(whole);
  }
  for (size_t k = 1; k < contents_.sessions.size(); ++k) {
    const Session& next = contents_.sessions[k];
    // A lead-out at 10000 and a next track starting at 21400 give the gap 10000 to 21399, both
    // ends included.
    gaps_.push_back({contents_.sessions[k - 1].leadOut, contents_.tracks[next.firstTrack].start - 1});
  }
}

const DiscImage::Span& DiscImage::SpanOf(int32_t lba) const {
  const std::vector<Span>& spans = contents_.spans;
  auto after = std::upper_bound(spans.begin(), spans.end(), lba,
                                [](int32_t value, const Span& span) { return value < span.lba; });
  return *(after - 1);
}

bool DiscImage::InGap(int32_t lba) const {
  for (const LbaRange& gap : gaps_) {
    if (lba >= gap.first && lba <= gap.last) {
      return true;
    }
  }
  return false;
}

bool DiscImage::ReadAudioSector(int32_t lba, uint8_t* raw) const {
  if (lba < 0 || lba >= leadOut_ || InGap(lba)) {
    return false;
  }
  const Span& span = SpanOf(lba);
  return span.kind == SectorKind::Audio && ReadSectorBytes(span, lba, raw, false) == ReadStatus::Ok;
}

ReadStatus DiscImage::ReadSector(int32_t lba, uint8_t* raw, SectorKind* kind, bool userDataOnly) const {
  if (lba < 0 || lba >= leadOut_) {
    return ReadStatus::OutsideDisc;
  }
  const Span& span = SpanOf(lba);
  *kind = span.kind;
  if (InGap(lba)) {
    return ReadStatus::BetweenSessions;
  }
  if (InRanges(contents_.faults.unreadable, lba)) {
    return ReadStatus::Unreadable;
  }
  const bool otherMode = span.kind != SectorKind::Audio && InRanges(contents_.faults.otherMode, lba);
  if (otherMode) {
    // The other mode's sector in full, whatever the image holds there.
    *kind = span.kind == SectorKind::Mode1 ? SectorKind::Mode2 : SectorKind::Mode1;
    userDataOnly = false;
  }
  const ReadStatus status = ReadSectorBytes(span, lba, raw, userDataOnly);
  if (otherMode && status == ReadStatus::Ok) {
    raw[kHeaderOffset + 3] = *kind == SectorKind::Mode1 ? 1 : 2;
  }
  return status;
}

ReadStatus DiscImage::ReadSectorBytes(const Span& span, int32_t lba, uint8_t* raw, bool userDataOnly) const {
  const int32_t inSpan = lba - span.lba;
  if (span.file < 0) {
    if (span.kind == SectorKind::Mode1) {
      BuildMode1Sector(lba, nullptr, raw);
    } else if (span.kind == SectorKind::Mode2) {
      BuildZeroMode2Sector(lba, raw);
    } else {
      std::memset(raw, 0, kRawSectorSize);
    }
    return ReadStatus::Ok;
  }
  const DataFile& file = contents_.files[static_cast<size_t>(span.file)];
  // For a span at LBA 150 with offset 0 and 2352-byte sectors, LBA 152 starts at byte 4704.
  const uint64_t offset = span.offset + static_cast<uint64_t>(inSpan) * span.sectorSize;
  if (span.sectorSize == kUserDataSize && userDataOnly) {
    return ReadFileBytes(file, offset, raw + kUserDataOffset, kUserDataSize) ? ReadStatus::Ok : ReadStatus::Unreadable;
  }
  if (span.sectorSize == kUserDataSize) {
    uint8_t data[kUserDataSize];
    if (!ReadFileBytes(file, offset, data, sizeof data)) {
      return ReadStatus::Unreadable;
    }
    BuildMode1Sector(lba, data, raw);
    return ReadStatus::Ok;
  }
  if (!ReadFileBytes(file, offset, raw, kRawSectorSize)) {
    return ReadStatus::Unreadable;
  }
  return ReadStatus::Ok;
}

}  // namespace disc_image
