/*
 * Turns a parsed cue sheet into a disc image by laying its tracks end to end on one line of
 * sectors. position is the next free sector: addSpan records where a run of sectors comes from and
 * moves position on, so the order of the calls is the order on the disc. Alongside it, byte
 * follows the place in the current data file. Each track must have at least one index, and the
 * sheet at least one track, since the code takes the first and last of them unasked.
 */
#include "disc_image/cue_layout.h"

#include "disc_image/sector.h"
#include "disc_image/sheet_file_lookup.h"
#include "disc_image/wave_file.h"

#include <algorithm>

namespace disc_image {
namespace {

// What lies between two sessions before the next one's first pregap.
constexpr int32_t kFirstLeadOut = 6750;
// At 75 sectors a second, 30 seconds of lead-out against 90 after the first session.
constexpr int32_t kLaterLeadOut = 2250;
constexpr int32_t kLeadIn = 4500;
constexpr int32_t kSessionPregap = 150;

}  // namespace

std::unique_ptr<DiscImage> LayOutCueSheet(const std::string& sheetPath, const CueSheet& sheet, ImageFile sheetFile,
                                          ParseFailure* failure) {
  DiscImage::Contents contents;
  contents.held.push_back(std::move(sheetFile));
  std::vector<DiscImage::DataFile>& files = contents.files;
  std::vector<DiscImage::Span>& spans = contents.spans;
  std::vector<Track>& tracks = contents.tracks;
  std::vector<Session>& sessions = contents.sessions;
  auto fail = [&](int line, std::string reason) -> std::unique_ptr<DiscImage> {
    failure->line = line;
    failure->reason = std::move(reason);
    return nullptr;
  };
  int64_t position = 0;
  auto addSpan = [&](int32_t count, int file, uint64_t offset, uint32_t size, SectorKind kind) {
    // An absent pregap or postgap comes in as 0 and leaves no empty span. A file of -1 marks
    // sectors that no data file backs.
    if (count <= 0) {
      return;
    }
    DiscImage::Span span;
    span.lba = static_cast<int32_t>(position);
    span.count = count;
    span.file = file;
    span.offset = offset;
    span.sectorSize = size;
    span.kind = kind;
    spans.push_back(span);
    position += count;
  };

  for (const CueFile& cueFile : sheet.files) {
    ImageFile file;
    std::string reason;
    if (!OpenSheetFile(sheetPath, cueFile.name, &file, &reason)) {
      return fail(cueFile.line, reason);
    }
    uint64_t start = 0;
    uint64_t end = file.Size();
    if (cueFile.wave && !FindWaveData(file, &start, &end, &reason)) {
      return fail(cueFile.line, Shown(cueFile.name) + " " + reason);
    }
    const int fileIndex = static_cast<int>(files.size());
    files.push_back({std::move(file), end});

    uint64_t byte = start;
    const std::vector<CueTrack>& list = cueFile.tracks;
    for (size_t k = 0; k < list.size(); ++k) {
      const CueTrack& track = list[k];
      // The first track owns its file from frame 0, even before its first INDEX; later ones begin
      // at their first INDEX. With INDEX 00 at 1000, INDEX 01 at 1150 and the next track at 5000,
      // toIndex01 is 150 and frames is 4000.
      const int32_t segmentStart = k == 0 ? 0 : track.indexes.front().frame;
      const int32_t toIndex01 = track.Index01Frame() - segmentStart;
      int32_t frames;
      const CueIndex& lastIndex = k + 1 < list.size() ? list[k + 1].indexes.front() : track.indexes.back();
      if (k + 1 < list.size()) {
        frames = list[k + 1].indexes.front().frame - segmentStart;
        if (byte + static_cast<uint64_t>(frames) * track.sectorSize > end) {
          return fail(lastIndex.line, Shown(cueFile.name) + " is shorter than its tracks: it ends before this INDEX");
        }
      } else {
        const uint64_t left = end > byte ? end - byte : 0;
        // Rounds up, so a partial last sector still counts: 5000 bytes left at 2352 a sector make
        // 3.
        const uint64_t whole = (left + track.sectorSize - 1) / track.sectorSize;
        // The cap keeps the count within 32 bits; a disc that long is refused by the length check
        // below.
        frames = static_cast<int32_t>(std::min<uint64_t>(whole, 1u << 30));
        if (frames <= toIndex01 || frames <= lastIndex.frame - segmentStart) {
          return fail(lastIndex.line, Shown(cueFile.name) + " is shorter than its tracks: it ends before this INDEX");
        }
      }
      if (sessions.empty() || sessions.back().number != track.session) {
        if (!sessions.empty()) {
          // Set before the gap is added, so that the gap lies outside the session.
          sessions.back().leadOut = static_cast<int32_t>(position);
          // The gap is generated like a PREGAP; the image answers none of
          // its sectors. The pregap that the track declares is the gap's
          // last part.
          const int32_t declared = track.pregap + toIndex01;
          // The new session is not in the list yet, so a size of 1 means the gap after the first.
          // With no pregap declared it is 6750 + 4500 + 150 = 11400 sectors; with 150 declared it
          // is 11250 and the track supplies the rest.
          const int32_t leadOut = sessions.size() == 1 ? kFirstLeadOut : kLaterLeadOut;
          addSpan(leadOut + kLeadIn + std::max(0, kSessionPregap - declared), -1, 0, track.sectorSize, track.kind);
        }
        Session session;
        session.number = static_cast<uint8_t>(track.session);
        session.firstTrack = tracks.size();
        sessions.push_back(session);
      }
      // The index this track gets when it is pushed below; each further track of the session moves
      // it on.
      sessions.back().lastTrack = tracks.size();
      addSpan(track.pregap, -1, 0, track.sectorSize, track.kind);
      Track entry;
      entry.number = static_cast<uint8_t>(track.number);
      entry.control = track.control;
      entry.kind = track.kind;
      // Must come after the pregap and before the track's own sectors move position, so that it
      // points at INDEX 01.
      entry.start = static_cast<int32_t>(position + toIndex01);
      addSpan(frames, fileIndex, byte, track.sectorSize, track.kind);
      byte += static_cast<uint64_t>(frames) * track.sectorSize;
      addSpan(track.postgap, -1, 0, track.sectorSize, track.kind);
      if (position > kMaxLeadOut) {
        return fail(track.line, "the disc would be longer than 99:59:74");
      }
      tracks.push_back(entry);
    }
  }
  sessions.back().leadOut = static_cast<int32_t>(position);
  contents.faults = sheet.faults;
  std::string& changeTo = contents.faults.changeTo;
  const bool rooted =
      !changeTo.empty() && (changeTo[0] == '/' || changeTo[0] == '\\' || (changeTo.size() > 1 && changeTo[1] == ':'));
  const size_t folderEnd = sheetPath.find_last_of("/\\");
  // A relative name is taken from the sheet's folder: "b.cue" named in "/d/a.cue" becomes
  // "/d/b.cue". A sheet path without a folder leaves it as it is.
  if (!changeTo.empty() && !rooted && folderEnd != std::string::npos) {
    changeTo = sheetPath.substr(0, folderEnd + 1) + changeTo;
  }
  contents.catalog = sheet.catalog;
  return std::make_unique<DiscImage>(std::move(contents));
}

}  // namespace disc_image
