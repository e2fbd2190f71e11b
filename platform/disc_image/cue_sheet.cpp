// The CDRWIN cue sheet reader: the sheet's lines into files and tracks,
// then the tracks laid out on the disc sector by sector.
#include "disc_image/disc_image.h"
#include "disc_image/image_file.h"

#include "disc_image/sector.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace disc_image {

std::unique_ptr<DiscImage> OpenCueSheet(const std::string& path, LoadError* error);

namespace {

// A cue sheet is a few kilobytes; anything much larger is some other file.
constexpr size_t kMaxSheetBytes = 1 << 20;

// line has no default value, so OpenCueSheet sets it; 0 stands for the sheet as a whole.
struct ParseFailure {
  int line;
  std::string reason;
};

struct CueIndex {
  int number;
  int32_t frame;  // from the start of its file
  // Kept so that LayOut can name the INDEX line when the file ends too early.
  int line;
};

struct CueTrack {
  int number = 0;
  int line = 0;
  SectorKind kind = SectorKind::Audio;
  uint32_t sectorSize = kRawSectorSize;
  uint8_t control = 0;
  // Sectors generated on the disc before the track's part of the file, as postgap is after it.
  // INDEX 00 sectors are not counted here, since they are in the file.
  int32_t pregap = 0;
  int32_t postgap = 0;
  bool hasPostgap = false;
  std::vector<CueIndex> indexes;

  int32_t Index01Frame() const {
    for (const CueIndex& index : indexes)
      if (index.number == 1) return index.frame;
    return 0;
  }
};

struct CueFile {
  std::string name;
  bool wave = false;
  int line = 0;
  std::vector<CueTrack> tracks;
};

struct CueSheet {
  std::vector<CueFile> files;
  // First and last LBA, both included: disc addresses, not places in a file.
  std::vector<DiscImage::LbaRange> unreadable;
  std::string catalog;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A word of the sheet as a message can show it, whatever bytes it holds.
std::string Shown(const std::string& word) {
  std::string shown = "\"";
  size_t count = 0;
  for (unsigned char c : word) {
    if (++count > 32) {
      shown += "...";
      break;
    }
    if (c >= 0x20 && c < 0x7F && c != '"') {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown + "\"";
}

std::string TwoDigits(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", number);
  return text;
}

// Splits a line into words; a word in double quotes may hold spaces.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      // An empty pair of quotes gives an empty word, which counts like any other; ParseFile relies
      // on that to refuse an empty name.
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) return false;
      word = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = line.find_first_of(" \t", i);
      if (end == std::string::npos) end = line.size();
      word = line.substr(i, end - i);
      i = end;
    }
    words->push_back(word);
  }
  return true;
}

bool ParseNumber(const std::string& text, size_t maxDigits, int32_t* value) {
  // The length limit also guards the sum: the callers here allow at most 7 digits, so result stays
  // at or below 9999999. An empty part, as in 01::00, fails too.
  if (text.empty() || text.size() > maxDigits) return false;
  int32_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

// mm:ss:ff with seconds below 60 and frames below 75, as a frame count.
bool ParseTime(const std::string& text, int32_t* frames) {
  size_t first = text.find(':');
  size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return false;
  int32_t m, s, f;
  // Each part may be shorter than its limit, so 3:2:1 is read as 3 * 4500 + 2 * 75 + 1 = 13651.
  // The largest time, 999:59:74, gives 4499999 and fits an int32_t.
  if (!ParseNumber(text.substr(0, first), 3, &m) || !ParseNumber(text.substr(first + 1, second - first - 1), 2, &s) ||
      !ParseNumber(text.substr(second + 1), 2, &f) || s >= 60 || f >= 75)
    return false;
  *frames = m * 4500 + s * 75 + f;
  return true;
}

// Reads a sheet in one pass. Each line's method returns false once Fail has stored the line and
// reason, and that false ends the loop in Parse. Some rules span lines and rest on members that
// Parse does not reset, so one parser serves one sheet.
class SheetParser {
 public:
  bool Parse(const std::string& text, CueSheet* sheet, ParseFailure* failure) {
    sheet_ = sheet;
    failure_ = failure;
    size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    int lineNumber = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      ++lineNumber;
      // The search finds LF only, so the CR of a CR LF pair would otherwise end up in the last
      // word.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line_ = lineNumber;
      if (!ParseLine(line)) return false;
    }
    line_ = lineNumber;
    // Other tracks are checked by the FILE or TRACK line after them; the last one has none.
    if (!FinishTrack()) return false;
    if (!sheet_->files.empty() && sheet_->files.back().tracks.empty())
      return Fail(sheet_->files.back().line, "this FILE has no TRACK");
    if (sheet_->files.empty()) return Fail(0, "the sheet holds no FILE and no TRACK");
    return true;
  }

 private:
  bool Fail(int line, std::string reason) {
    failure_->line = line;
    failure_->reason = std::move(reason);
    return false;
  }
  bool Fail(std::string reason) { return Fail(line_, std::move(reason)); }

  CueTrack* CurrentTrack() {
    // After a FILE line this is null until its first TRACK, so an INDEX there is refused and not
    // added to the previous file's track.
    if (sheet_->files.empty() || sheet_->files.back().tracks.empty()) return nullptr;
    return &sheet_->files.back().tracks.back();
  }

  bool ExpectCount(const std::vector<std::string>& words, size_t count, const char* form) {
    if (words.size() < count) return Fail(Upper(words[0]) + " is incomplete (" + form + ")");
    if (words.size() > count) return Fail("unexpected " + Shown(words[count]) + " after " + Upper(words[0]));
    return true;
  }

  bool ParseLine(const std::string& line) {
    std::vector<std::string> words;
    if (!SplitWords(line, &words)) return Fail("a quoted name is not closed");
    if (words.empty()) return true;
    const std::string keyword = Upper(words[0]);
    if (keyword == "REM") return ParseRemark(words);
    if (keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER" || keyword == "CDTEXTFILE" ||
        keyword == "ISRC")
      return true;
    if (keyword == "CATALOG") return ParseCatalog(words);
    if (keyword == "FILE") return ParseFile(words);
    if (keyword == "TRACK") return ParseTrack(words);
    if (keyword == "FLAGS") return ParseFlags(words);
    if (keyword == "INDEX") return ParseIndex(words);
    if (keyword == "PREGAP" || keyword == "POSTGAP") return ParseGap(words, keyword == "PREGAP");
    return Fail("unknown keyword " + Shown(words[0]));
  }

  bool ParseRemark(const std::vector<std::string>& words) {
    // Only one kind of remark is acted on; any other REM line passes without effect.
    if (words.size() < 2 || Upper(words[1]) != "MORVANE_UNREADABLE") return true;
    if (words.size() < 3) return Fail("MORVANE_UNREADABLE names no sector (LBA or first-last)");
    for (size_t i = 2; i < words.size(); ++i) {
      const std::string& item = words[i];
      size_t dash = item.find('-');
      int32_t first, last;
      // A single number is a range of one: 120 is stored as {120, 120} and 120-125 as {120, 125}.
      // The comma expression sets last and still gives true. A negative number cannot get in,
      // since -5 leaves an empty text before the dash.
      bool ok = dash == std::string::npos
                    ? ParseNumber(item, 7, &first) && (last = first, true)
                    : ParseNumber(item.substr(0, dash), 7, &first) && ParseNumber(item.substr(dash + 1), 7, &last);
      if (!ok || first > last) return Fail("bad unreadable sector " + Shown(item) + " (LBA or first-last)");
      sheet_->unreadable.push_back({first, last});
    }
    return true;
  }

  bool ParseCatalog(const std::vector<std::string>& words) {
    if (!ExpectCount(words, 2, "CATALOG 13-digit-number")) return false;
    int32_t ignored;
    if (words[1].size() != 13 || !ParseNumber(words[1].substr(0, 7), 7, &ignored) ||
        !ParseNumber(words[1].substr(7), 6, &ignored))
      return Fail("CATALOG " + Shown(words[1]) + " is not 13 digits");
    sheet_->catalog = words[1];
    return true;
  }

  bool ParseFile(const std::vector<std::string>& words) {
    if (!ExpectCount(words, 3, "FILE name type")) return false;
    if (!FinishTrack()) return false;
    if (!sheet_->files.empty() && sheet_->files.back().tracks.empty())
      return Fail(sheet_->files.back().line, "this FILE has no TRACK");
    // Times count from the start of each file.
    previousFileFrame_ = -1;
    const std::string type = Upper(words[2]);
    if (type != "BINARY" && type != "WAVE") return Fail("file type " + Shown(words[2]) + " is not supported (BINARY or WAVE)");
    if (words[1].empty()) return Fail("FILE has an empty name");
    CueFile file;
    file.name = words[1];
    file.wave = type == "WAVE";
    file.line = line_;
    sheet_->files.push_back(file);
    return true;
  }

  bool ParseTrack(const std::vector<std::string>& words) {
    if (!ExpectCount(words, 3, "TRACK number mode")) return false;
    if (sheet_->files.empty()) return Fail("TRACK comes before any FILE");
    if (!FinishTrack()) return false;
    int32_t number;
    if (!ParseNumber(words[1], 2, &number) || number < 1 || number > 99)
      return Fail("track number " + Shown(words[1]) + " is not 01 to 99");
    if (lastTrackNumber_ && number != lastTrackNumber_ + 1)
      return Fail("track " + TwoDigits(number) + " does not follow track " + TwoDigits(lastTrackNumber_));
    CueTrack track;
    track.number = number;
    track.line = line_;
    const std::string mode = Upper(words[2]);
    if (mode == "AUDIO") {
      track.kind = SectorKind::Audio;
    } else if (mode == "MODE1/2048") {
      track.kind = SectorKind::Mode1;
      track.sectorSize = kUserDataSize;
    } else if (mode == "MODE1/2352") {
      track.kind = SectorKind::Mode1;
    } else if (mode == "MODE2/2352") {
      track.kind = SectorKind::Mode2;
    } else {
      return Fail("track mode " + Shown(words[2]) + " is not supported (AUDIO, MODE1/2048, MODE1/2352, MODE2/2352)");
    }
    if (track.kind != SectorKind::Audio) track.control = 0x04;
    if (sheet_->files.back().wave && track.kind != SectorKind::Audio)
      return Fail("a WAVE file can hold only AUDIO tracks");
    lastTrackNumber_ = number;
    sheet_->files.back().tracks.push_back(track);
    return true;
  }

  bool ParseFlags(const std::vector<std::string>& words) {
    CueTrack* track = CurrentTrack();
    if (!track) return Fail("FLAGS comes before any TRACK");
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string flag = Upper(words[i]);
      if (flag == "DCP")
        track->control |= 0x02;
      else if (flag == "4CH")
        track->control |= 0x08;
      else if (flag == "PRE")
        track->control |= 0x01;
      else if (flag != "SCMS")
        return Fail("unknown flag " + Shown(words[i]) + " (DCP, 4CH, PRE, SCMS)");
    }
    return true;
  }

  bool ParseIndex(const std::vector<std::string>& words) {
    if (!ExpectCount(words, 3, "INDEX number mm:ss:ff")) return false;
    CueTrack* track = CurrentTrack();
    if (!track) return Fail("INDEX comes before any TRACK");
    if (track->hasPostgap) return Fail("INDEX comes after the track's POSTGAP");
    int32_t number, frame;
    if (!ParseNumber(words[1], 2, &number)) return Fail("index number " + Shown(words[1]) + " is not 00 to 99");
    if (!ParseTime(words[2], &frame)) return Fail("bad time " + Shown(words[2]) + " (mm:ss:ff, ss below 60, ff below 75)");
    // -1 means the track has no INDEX yet: its first may be 00 or 01. After that each number is
    // the one before plus one, so 00, 01, 02 passes and 00, 02 does not.
    int expected = track->indexes.empty() ? -1 : track->indexes.back().number + 1;
    if (expected < 0 && number > 1) return Fail("the track's first INDEX is " + TwoDigits(number) + ", not 00 or 01");
    if (expected >= 0 && number != expected)
      return Fail("INDEX " + TwoDigits(number) + " does not follow INDEX " + TwoDigits(expected - 1));
    if (!track->indexes.empty() && frame < track->indexes.back().frame)
      return Fail("INDEX " + TwoDigits(number) + " lies before the track's previous INDEX");
    // Between tracks of one file the time must grow. With the last INDEX at frame 750 the next
    // track can start at 751 but not at 750, so LayOut gets at least one sector for each track
    // that another follows.
    if (track->indexes.empty() && previousFileFrame_ >= 0 && frame <= previousFileFrame_)
      return Fail("INDEX " + TwoDigits(number) + " does not lie after the previous track's last INDEX");
    track->indexes.push_back({number, frame, line_});
    return true;
  }

  bool ParseGap(const std::vector<std::string>& words, bool pregap) {
    const char* name = pregap ? "PREGAP" : "POSTGAP";
    if (!ExpectCount(words, 2, pregap ? "PREGAP mm:ss:ff" : "POSTGAP mm:ss:ff")) return false;
    CueTrack* track = CurrentTrack();
    if (!track) return Fail(std::string(name) + " comes before any TRACK");
    int32_t frames;
    if (!ParseTime(words[1], &frames)) return Fail("bad time " + Shown(words[1]) + " (mm:ss:ff, ss below 60, ff below 75)");
    if (pregap) {
      if (!track->indexes.empty()) return Fail("PREGAP comes after the track's INDEX");
      if (track->pregap) return Fail("the track has a second PREGAP");
      track->pregap = frames;
    } else {
      if (track->indexes.empty()) return Fail("POSTGAP comes before the track's INDEX");
      if (track->hasPostgap) return Fail("the track has a second POSTGAP");
      track->postgap = frames;
      track->hasPostgap = true;
    }
    return true;
  }

  // Checks the track that the sheet has just left.
  bool FinishTrack() {
    CueTrack* track = CurrentTrack();
    if (!track || finished_ == track) return true;
    finished_ = track;
    bool hasIndex01 = false;
    for (const CueIndex& index : track->indexes) hasIndex01 |= index.number == 1;
    // This also refuses a track without any INDEX, so back() below has an element, as do front()
    // and back() in LayOut.
    if (!hasIndex01) return Fail(track->line, "track " + TwoDigits(track->number) + " has no INDEX 01");
    previousFileFrame_ = track->indexes.back().frame;
    return true;
  }

 private:
  CueSheet* sheet_ = nullptr;
  ParseFailure* failure_ = nullptr;
  int line_ = 0;
  int lastTrackNumber_ = 0;
  int32_t previousFileFrame_ = -1;
  const CueTrack* finished_ = nullptr;
};

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // The slash stays, so discs/a.cue gives discs/ and a name can be appended directly. A path
  // without a slash gives an empty folder.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

uint32_t Le32(const uint8_t* p) {
  // The casts come before the shifts: a byte of 0x80 or more shifted by 24 would overflow an int.
  // The result does not depend on the host's byte order.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool ReadAt(int fd, uint64_t offset, uint8_t* out, size_t length) {
  // A short read counts as failure, so a caller gets all length bytes or false. pread leaves the
  // file's own position alone.
  return ::pread(fd, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// Finds the PCM samples of a WAVE file: [*start, *end) in bytes.
bool FindWaveData(int fd, uint64_t size, uint64_t* start, uint64_t* end, std::string* reason) {
  uint8_t header[12];
  if (!ReadAt(fd, 0, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    *reason = "is not a WAVE file (no RIFF WAVE header)";
    return false;
  }
  bool formatSeen = false;
  uint64_t position = 12;
  while (position + 8 <= size) {
    uint8_t chunk[8];
    if (!ReadAt(fd, position, chunk, sizeof chunk)) break;
    const uint64_t length = Le32(chunk + 4);
    const uint64_t body = position + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t format[16];
      if (length < 16 || !ReadAt(fd, body, format, sizeof format)) {
        *reason = "has a broken fmt chunk";
        return false;
      }
      const unsigned tag = format[0] | format[1] << 8;
      const unsigned channels = format[2] | format[3] << 8;
      const uint32_t rate = Le32(format + 4);
      const unsigned bits = format[14] | format[15] << 8;
      // At 44100 stereo samples of 4 bytes, a second holds 176400 bytes, which is 75 sectors of
      // 2352. Another rate or width would break the step from INDEX times to bytes in LayOut.
      // 0xFFFE is the tag of the extensible WAVE format.
      if ((tag != 1 && tag != 0xFFFE) || channels != 2 || rate != 44100 || bits != 16) {
        *reason = "is not 16-bit stereo PCM at 44100 Hz";
        return false;
      }
      formatSeen = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!formatSeen) {
        *reason = "has no fmt chunk before its data";
        return false;
      }
      *start = body;
      *end = std::min<uint64_t>(body + length, size);
      // *end never passes the file's size, even if the chunk's length claims more. Chunks after
      // the first data chunk are not read.
      return true;
    }
    // Chunks start at even offsets, so an odd length has one padding byte: a body at 44 with
    // length 5 leads to 44 + 5 + 1 = 50. Chunks of other kinds are skipped this way.
    position = body + length + (length & 1);
  }
  *reason = "has no data chunk";
  return false;
}

// Opens every file of the sheet and lays its tracks out on the disc.
std::unique_ptr<DiscImage> LayOut(const std::string& sheetPath, const CueSheet& sheet, ParseFailure* failure) {
  std::vector<DiscImage::DataFile> files;
  std::vector<DiscImage::Span> spans;
  std::vector<Track> tracks;
  // Until the DiscImage takes them over, the open files belong to this function; each error return
  // goes through here to close them.
  auto fail = [&](int line, std::string reason) -> std::unique_ptr<DiscImage> {
    for (DiscImage::DataFile& file : files) ::close(file.fd);
    failure->line = line;
    failure->reason = std::move(reason);
    return nullptr;
  };
  // The next free LBA. It is 64 bits wide so that a far too long disc is still counted right and
  // refused at the end of the track.
  int64_t position = 0;
  auto addSpan = [&](int32_t count, int file, uint64_t offset, uint32_t size, SectorKind kind) {
    // A zero gap makes no span. Since position moves by the count of each span, the spans join
    // without holes from LBA 0 on.
    if (count <= 0) return;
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
    const std::string path = cueFile.name[0] == '/' ? cueFile.name : FolderOf(sheetPath) + cueFile.name;
    int fd = -1;
    uint64_t start = 0;
    uint64_t end = 0;
    std::string why;
    FileOpen opened = OpenRegularFile(path, &fd, &end, &why);
    if (opened == FileOpen::CannotOpen) return fail(cueFile.line, "cannot open " + Shown(cueFile.name) + " (" + why + ")");
    if (opened == FileOpen::NotRegular) return fail(cueFile.line, Shown(cueFile.name) + " is not a regular file");
    std::string reason;
    // The size goes in by value and the sample range comes back in start and end; a BINARY file
    // keeps its whole length. On failure fd is closed separately, as it is not yet in files.
    if (cueFile.wave && !FindWaveData(fd, end, &start, &end, &reason)) {
      ::close(fd);
      return fail(cueFile.line, Shown(cueFile.name) + " " + reason);
    }
    const int fileIndex = static_cast<int>(files.size());
    files.push_back({fd, end});

    // Carried from track to track, because the tracks of one file can differ in sector size: after
    // 1000 sectors of MODE1/2048 the next track begins at byte 2048000, whatever its own sector
    // size.
    uint64_t byte = start;
    const std::vector<CueTrack>& list = cueFile.tracks;
    for (size_t k = 0; k < list.size(); ++k) {
      const CueTrack& track = list[k];
      // The file's first track takes the sectors from the file's start even if its first INDEX is
      // later; other tracks start at their first INDEX, 00 or 01. With INDEX 00 at frame 1000 and
      // INDEX 01 at 1150, toIndex01 is 150.
      const int32_t segmentStart = k == 0 ? 0 : track.indexes.front().frame;
      const int32_t toIndex01 = track.Index01Frame() - segmentStart;
      int32_t frames;
      const CueIndex& lastIndex = k + 1 < list.size() ? list[k + 1].indexes.front() : track.indexes.back();
      if (k + 1 < list.size()) {
        // A track ends where the next one's first INDEX lies; ParseIndex has made sure that this
        // is later, so frames is at least 1.
        frames = list[k + 1].indexes.front().frame - segmentStart;
        if (byte + static_cast<uint64_t>(frames) * track.sectorSize > end)
          return fail(lastIndex.line, Shown(cueFile.name) + " is shorter than its tracks: it ends before this INDEX");
      } else {
        const uint64_t left = end > byte ? end - byte : 0;
        // The file's last track takes all that is left, and a partial sector at the end counts as
        // a whole one: 5000 bytes at 2352 give (5000 + 2351) / 2352 = 3 sectors.
        const uint64_t whole = (left + track.sectorSize - 1) / track.sectorSize;
        // Capped so that the cast holds; a count this high is refused below as too long a disc.
        frames = static_cast<int32_t>(std::min<uint64_t>(whole, 1u << 30));
        // A track with its last INDEX 500 sectors in needs at least 501 sectors, or that INDEX
        // would point past the file.
        if (frames <= toIndex01 || frames <= lastIndex.frame - segmentStart)
          return fail(lastIndex.line, Shown(cueFile.name) + " is shorter than its tracks: it ends before this INDEX");
      }
      // The order gives the addresses: the pregap moves position first, then start is taken, then
      // the file's sectors are added. A disc's first track with PREGAP 00:02:00 and INDEX 01 at
      // 00:00:00 starts at LBA 150.
      addSpan(track.pregap, -1, 0, track.sectorSize, track.kind);
      Track entry;
      entry.number = static_cast<uint8_t>(track.number);
      entry.control = track.control;
      entry.kind = track.kind;
      entry.start = static_cast<int32_t>(position + toIndex01);
      addSpan(frames, fileIndex, byte, track.sectorSize, track.kind);
      // Only sectors from the file move byte; the gaps move position alone.
      byte += static_cast<uint64_t>(frames) * track.sectorSize;
      addSpan(track.postgap, -1, 0, track.sectorSize, track.kind);
      if (position > kMaxLeadOut) return fail(track.line, "the disc would be longer than 99:59:74");
      tracks.push_back(entry);
    }
  }
  return std::make_unique<DiscImage>(std::move(files), std::move(spans), std::move(tracks), sheet.unreadable,
                                     sheet.catalog);
}

}  // namespace

std::unique_ptr<DiscImage> OpenCueSheet(const std::string& path, LoadError* error) {
  error->path = path;
  error->line = 0;
  int fd = -1;
  uint64_t size = 0;
  if (!OpenImageFile(path, error, &fd, &size)) {
    return nullptr;
  }
  if (size > kMaxSheetBytes) {
    ::close(fd);
    error->reason = "it is too large to be a cue sheet";
    return nullptr;
  }
  std::string text(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    ssize_t got = ::read(fd, &text[done], text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  // A file that got shorter after its size was taken leaves '\0' filling at the end, which would
  // be read as part of a line.
  text.resize(done);

  CueSheet sheet;
  ParseFailure failure{0, ""};
  SheetParser parser;
  // LayOut relies on what a true result means: no file without tracks and no track without INDEX
  // 01.
  if (!parser.Parse(text, &sheet, &failure)) {
    error->line = failure.line;
    error->reason = failure.reason;
    return nullptr;
  }
  std::unique_ptr<DiscImage> image = LayOut(path, sheet, &failure);
  if (!image) {
    error->line = failure.line;
    error->reason = failure.reason;
  }
  return image;
}

}  // namespace disc_image
