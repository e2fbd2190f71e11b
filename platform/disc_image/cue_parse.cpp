/*
 * Turns a cue sheet's text into files, tracks, indexes and gaps, and stops at the first line that
 * breaks a rule. ParseCueSheet makes a SheetParser, which cuts the text into lines, splits each
 * into words and picks a method by the first word. FILE and TRACK lines append to the sheet, while
 * INDEX, FLAGS and gap lines change the track added last, so the order of lines carries meaning. A
 * track can be judged as a whole only once the sheet leaves it: FinishTrack does this at the next
 * FILE, TRACK or REM SESSION and at the end of the text.
 */
#include "disc_image/cue_parse.h"

#include <cctype>
#include <cstdio>

namespace disc_image {
namespace {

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
    // A quote opens a quoted word only where a word begins; inside an unquoted word it is an
    // ordinary character, so ab"c stays one word.
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) {
        return false;
      }
      word = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = line.find_first_of(" \t", i);
      if (end == std::string::npos) {
        end = line.size();
      }
      word = line.substr(i, end - i);
      i = end;
    }
    words->push_back(word);
  }
  return true;
}

// maxDigits is at most 9 wherever a sheet's number is read, so it fits.
bool ParseNumber(const std::string& text, size_t maxDigits, int32_t* value) {
  int64_t count = 0;
  if (!ParseCount(text, maxDigits, &count)) {
    return false;
  }
  *value = static_cast<int32_t>(count);
  return true;
}

// mm:ss:ff with seconds below 60 and frames below 75, as a frame count.
bool ParseTime(const std::string& text, int32_t* frames) {
  size_t first = text.find(':');
  size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) {
    return false;
  }
  int32_t m, s, f;
  // For 02:10:05 the sum is 2 * 4500 + 10 * 75 + 5 = 9755. A third colon lands in the last part
  // and fails there, since only digits pass.
  if (!ParseNumber(text.substr(0, first), 3, &m) || !ParseNumber(text.substr(first + 1, second - first - 1), 2, &s) ||
      !ParseNumber(text.substr(second + 1), 2, &f) || s >= 60 || f >= 75) {
    return false;
  }
  *frames = m * 4500 + s * 75 + f;
  return true;
}

class SheetParser {
 public:
  bool Parse(const std::string& text, CueSheet* sheet, ParseFailure* failure) {
    sheet_ = sheet;
    failure_ = failure;
    size_t start = 0;
    // The byte order mark would otherwise stick to the first keyword and make it unknown.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      start = 3;
    }
    int lineNumber = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) {
        end = text.size();
      }
      std::string line = text.substr(start, end - start);
      start = end + 1;
      ++lineNumber;
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      line_ = lineNumber;
      if (!ParseLine(line)) {
        return false;
      }
    }
    line_ = lineNumber;
    if (!FinishTrack()) {
      return false;
    }
    // Catches a REM SESSION at the end of the sheet, or one followed only by a FILE; between two
    // sessions ParseSession makes the same check. sessionLine_ is 0 in a sheet without REM
    // SESSION, which skips the test.
    if (sessionLine_ && !tracksInSession_) {
      return Fail(sessionLine_, "session " + TwoDigits(session_) + " has no TRACK");
    }
    if (!sheet_->files.empty() && sheet_->files.back().tracks.empty()) {
      return Fail(sheet_->files.back().line, "this FILE has no TRACK");
    }
    if (sheet_->files.empty()) {
      return Fail(0, "the sheet holds no FILE and no TRACK");
    }
    return true;
  }

 private:
  bool Fail(int line, std::string reason) {
    failure_->line = line;
    failure_->reason = std::move(reason);
    return false;
  }
  bool Fail(std::string reason) { return Fail(line_, std::move(reason)); }

  // Null after a FILE line until its first TRACK. The pointer goes into a vector, so it must not
  // be read through after another track has been appended.
  CueTrack* CurrentTrack() {
    if (sheet_->files.empty() || sheet_->files.back().tracks.empty()) {
      return nullptr;
    }
    return &sheet_->files.back().tracks.back();
  }

  // count includes the keyword: with count 3, a fourth word is the one named as unexpected.
  bool ExpectCount(const std::vector<std::string>& words, size_t count, const char* form) {
    if (words.size() < count) {
      return Fail(Upper(words[0]) + " is incomplete (" + form + ")");
    }
    if (words.size() > count) {
      return Fail("unexpected " + Shown(words[count]) + " after " + Upper(words[0]));
    }
    return true;
  }

  bool ParseLine(const std::string& line) {
    std::vector<std::string> words;
    // The line is split before its keyword is known, so an unclosed quote stops the sheet in a REM
    // line too.
    if (!SplitWords(line, &words)) {
      return Fail("a quoted name is not closed");
    }
    if (words.empty()) {
      return true;
    }
    const std::string keyword = Upper(words[0]);
    if (keyword == "REM") {
      return ParseRemark(words);
    }
    if (keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER" || keyword == "CDTEXTFILE" ||
        keyword == "ISRC") {
      return true;
    }
    if (keyword == "CATALOG") {
      return ParseCatalog(words);
    }
    if (keyword == "FILE") {
      return ParseFile(words);
    }
    if (keyword == "TRACK") {
      return ParseTrack(words);
    }
    if (keyword == "FLAGS") {
      return ParseFlags(words);
    }
    if (keyword == "INDEX") {
      return ParseIndex(words);
    }
    if (keyword == "PREGAP" || keyword == "POSTGAP") {
      return ParseGap(words, keyword == "PREGAP");
    }
    return Fail("unknown keyword " + Shown(words[0]));
  }

  // The second word decides: SESSION changes the parser's own state, and other remarks go to
  // ParseFaultRemark, whose false result becomes a failure at this line.
  bool ParseRemark(const std::vector<std::string>& words) {
    if (words.size() >= 2 && Upper(words[1]) == "SESSION") {
      return ParseSession(words);
    }
    std::string why;
    return ParseFaultRemark(words, &sheet_->faults, &why) || Fail(why);
  }

  // REM SESSION nn opens session nn before its first FILE or TRACK.
  bool ParseSession(const std::vector<std::string>& words) {
    int32_t number;
    if (words.size() != 3 || !ParseNumber(words[2], 2, &number) || number < 1 || number > 99) {
      return Fail("REM SESSION needs one session number, 01 to 99");
    }
    // The track above the REM SESSION belongs to the old session and can take no more lines, so it
    // is checked before the session state changes.
    if (!FinishTrack()) {
      return false;
    }
    if (number == 1) {
      if (lastTrackNumber_ || sessionLine_) {
        return Fail("session 01 can only open the sheet, before any TRACK");
      }
    } else {
      // Tracks above the first REM SESSION count as session 01, since session_ starts at 1; such a
      // sheet may go straight on to REM SESSION 02.
      if (!lastTrackNumber_ && !sessionLine_) {
        return Fail("the first session is 01, not " + TwoDigits(number));
      }
      if (number != session_ + 1) {
        return Fail("session " + TwoDigits(number) + " does not follow session " + TwoDigits(session_));
      }
      // REM SESSION 01 directly followed by REM SESSION 02 fails here, and the message gives the
      // line of the empty session, not the current one.
      if (!tracksInSession_) {
        return Fail(sessionLine_, "session " + TwoDigits(session_) + " has no TRACK");
      }
    }
    session_ = number;
    sessionLine_ = line_;
    tracksInSession_ = 0;
    sessionOpen_ = true;
    return true;
  }

  // A track's own lines (INDEX, FLAGS, gaps) cannot stand between a REM
  // SESSION and the session's first TRACK.
  bool OutsideNewSession(const char* keyword) {
    // Until that TRACK comes, CurrentTrack can still give the last track of the old session.
    // Without this test an INDEX here would be added to a track that FinishTrack has already
    // checked.
    if (!sessionOpen_) {
      return true;
    }
    return Fail(std::string(keyword) + " comes after REM SESSION, before the session's first TRACK");
  }

  bool ParseCatalog(const std::vector<std::string>& words) {
    if (!ExpectCount(words, 2, "CATALOG 13-digit-number")) {
      return false;
    }
    // Thirteen digits do not fit an int32_t, so parts of 7 and 6 digits are checked and their
    // values dropped. The text itself is stored, leading zeros included.
    int32_t ignored;
    if (words[1].size() != 13 || !ParseNumber(words[1].substr(0, 7), 7, &ignored) ||
        !ParseNumber(words[1].substr(7), 6, &ignored)) {
      return Fail("CATALOG " + Shown(words[1]) + " is not 13 digits");
    }
    sheet_->catalog = words[1];
    return true;
  }

  bool ParseFile(const std::vector<std::string>& words) {
    if (!ExpectCount(words, 3, "FILE name type")) {
      return false;
    }
    if (!FinishTrack()) {
      return false;
    }
    if (!sheet_->files.empty() && sheet_->files.back().tracks.empty()) {
      return Fail(sheet_->files.back().line, "this FILE has no TRACK");
    }
    // Times count from the start of each file.
    previousFileFrame_ = -1;
    const std::string type = Upper(words[2]);
    if (type != "BINARY" && type != "WAVE") {
      return Fail("file type " + Shown(words[2]) + " is not supported (BINARY or WAVE)");
    }
    if (words[1].empty()) {
      return Fail("FILE has an empty name");
    }
    CueFile file;
    file.name = words[1];
    file.wave = type == "WAVE";
    file.line = line_;
    sheet_->files.push_back(file);
    return true;
  }

  bool ParseTrack(const std::vector<std::string>& words) {
    if (!ExpectCount(words, 3, "TRACK number mode")) {
      return false;
    }
    if (sheet_->files.empty()) {
      return Fail("TRACK comes before any FILE");
    }
    if (!FinishTrack()) {
      return false;
    }
    int32_t number;
    if (!ParseNumber(words[1], 2, &number) || number < 1 || number > 99) {
      return Fail("track number " + Shown(words[1]) + " is not 01 to 99");
    }
    // The first track may have any number from 01 to 99; from then on numbers rise by one, across
    // files and sessions too.
    if (lastTrackNumber_ && number != lastTrackNumber_ + 1) {
      return Fail("track " + TwoDigits(number) + " does not follow track " + TwoDigits(lastTrackNumber_));
    }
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
    // Data tracks get this bit before any FLAGS line, and ParseFlags only adds bits: a MODE1 track
    // with DCP ends as 0x04 | 0x02 = 0x06.
    if (track.kind != SectorKind::Audio) {
      track.control = 0x04;
    }
    if (sheet_->files.back().wave && track.kind != SectorKind::Audio) {
      return Fail("a WAVE file can hold only AUDIO tracks");
    }
    track.session = session_;
    sessionOpen_ = false;
    ++tracksInSession_;
    lastTrackNumber_ = number;
    sheet_->files.back().tracks.push_back(track);
    return true;
  }

  bool ParseFlags(const std::vector<std::string>& words) {
    CueTrack* track = CurrentTrack();
    if (!track) {
      return Fail("FLAGS comes before any TRACK");
    }
    if (!OutsideNewSession("FLAGS")) {
      return false;
    }
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string flag = Upper(words[i]);
      if (flag == "DCP") {
        track->control |= 0x02;
      } else if (flag == "4CH") {
        track->control |= 0x08;
      } else if (flag == "PRE") {
        track->control |= 0x01;
      } else if (flag != "SCMS") {
        return Fail("unknown flag " + Shown(words[i]) + " (DCP, 4CH, PRE, SCMS)");
      }
    }
    return true;
  }

  bool ParseIndex(const std::vector<std::string>& words) {
    if (!ExpectCount(words, 3, "INDEX number mm:ss:ff")) {
      return false;
    }
    CueTrack* track = CurrentTrack();
    if (!track) {
      return Fail("INDEX comes before any TRACK");
    }
    if (!OutsideNewSession("INDEX")) {
      return false;
    }
    if (track->hasPostgap) {
      return Fail("INDEX comes after the track's POSTGAP");
    }
    int32_t number, frame;
    if (!ParseNumber(words[1], 2, &number)) {
      return Fail("index number " + Shown(words[1]) + " is not 00 to 99");
    }
    if (!ParseTime(words[2], &frame)) {
      return Fail("bad time " + Shown(words[2]) + " (mm:ss:ff, ss below 60, ff below 75)");
    }
    int expected = track->indexes.empty() ? -1 : track->indexes.back().number + 1;
    if (expected < 0 && number > 1) {
      return Fail("the track's first INDEX is " + TwoDigits(number) + ", not 00 or 01");
    }
    if (expected >= 0 && number != expected) {
      return Fail("INDEX " + TwoDigits(number) + " does not follow INDEX " + TwoDigits(expected - 1));
    }
    if (!track->indexes.empty() && frame < track->indexes.back().frame) {
      return Fail("INDEX " + TwoDigits(number) + " lies before the track's previous INDEX");
    }
    // Between tracks of one file the time must grow: after an INDEX at 00:10:00 the next track can
    // begin at 00:10:01 at the earliest. The -1 set by FILE turns this off for a file's first
    // track.
    if (track->indexes.empty() && previousFileFrame_ >= 0 && frame <= previousFileFrame_) {
      return Fail("INDEX " + TwoDigits(number) + " does not lie after the previous track's last INDEX");
    }
    track->indexes.push_back({number, frame, line_});
    return true;
  }

  bool ParseGap(const std::vector<std::string>& words, bool pregap) {
    const char* name = pregap ? "PREGAP" : "POSTGAP";
    if (!ExpectCount(words, 2, pregap ? "PREGAP mm:ss:ff" : "POSTGAP mm:ss:ff")) {
      return false;
    }
    CueTrack* track = CurrentTrack();
    if (!track) {
      return Fail(std::string(name) + " comes before any TRACK");
    }
    if (!OutsideNewSession(name)) {
      return false;
    }
    int32_t frames;
    if (!ParseTime(words[1], &frames)) {
      return Fail("bad time " + Shown(words[1]) + " (mm:ss:ff, ss below 60, ff below 75)");
    }
    if (pregap) {
      if (!track->indexes.empty()) {
        return Fail("PREGAP comes after the track's INDEX");
      }
      if (track->pregap) {
        return Fail("the track has a second PREGAP");
      }
      track->pregap = frames;
    } else {
      if (track->indexes.empty()) {
        return Fail("POSTGAP comes before the track's INDEX");
      }
      if (track->hasPostgap) {
        return Fail("the track has a second POSTGAP");
      }
      track->postgap = frames;
      // The flag, not the length, marks the POSTGAP, so even one of 00:00:00 closes the track to
      // further INDEX lines.
      track->hasPostgap = true;
    }
    return true;
  }

  // Checks the track that the sheet has just left.
  bool FinishTrack() {
    CueTrack* track = CurrentTrack();
    // REM SESSION checks a track, and the next FILE or TRACK then arrives with the same one, which
    // is passed over here.
    if (!track || finished_ == track) {
      return true;
    }
    finished_ = track;
    bool hasIndex01 = false;
    for (const CueIndex& index : track->indexes) {
      hasIndex01 |= index.number == 1;
    }
    if (!hasIndex01) {
      return Fail(track->line, "track " + TwoDigits(track->number) + " has no INDEX 01");
    }
    previousFileFrame_ = track->indexes.back().frame;
    return true;
  }

 private:
  CueSheet* sheet_ = nullptr;
  ParseFailure* failure_ = nullptr;
  int line_ = 0;
  int lastTrackNumber_ = 0;
  int session_ = 1;
  int sessionLine_ = 0;  // the last REM SESSION line, 0 before any
  int tracksInSession_ = 0;
  bool sessionOpen_ = false;  // a REM SESSION whose first TRACK has not come yet
  int32_t previousFileFrame_ = -1;
  // Only compared with CurrentTrack's pointer, never read through, since appending tracks can move
  // them.
  const CueTrack* finished_ = nullptr;
};

}  // namespace

std::string Upper(std::string text) {
  for (char& c : text) {
    // toupper is undefined for a negative char, which a byte above 0x7F can be, hence the cast to
    // unsigned char.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

bool ParseCount(const std::string& text, size_t maxDigits, int64_t* value) {
  // The limit also keeps result from overflowing: up to 18 digits fit an int64_t. Leading zeros
  // count, so 007 fails a limit of 2.
  if (text.empty() || text.size() > maxDigits) {
    return false;
  }
  int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

int32_t CueTrack::Index01Frame() const {
  for (const CueIndex& index : indexes) {
    if (index.number == 1) {
      return index.frame;
    }
  }
  return 0;
}

bool ParseCueSheet(const std::string& text, CueSheet* sheet, ParseFailure* failure) {
  // A new parser for each sheet, so no track number or session carries over. Parsing appends to
  // *sheet as it goes: it should come in empty, and after a failure it holds what was read so far.
  SheetParser parser;
  return parser.Parse(text, sheet, failure);
}

std::string Shown(const std::string& word, size_t longest) {
  std::string shown = "\"";
  size_t count = 0;
  for (unsigned char c : word) {
    // The limit counts bytes of the word, not of the output, where an escaped byte takes four
    // characters.
    if (++count > longest) {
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

}  // namespace disc_image
