/*
 * Turns the words of one REM line into settings of a FaultRemarks, and answers whether an LBA lies
 * in a list of ranges. ParseFaultRemark picks the remark by its second word, trying a table of
 * sector lists first and the single remarks after it. Results gather in the caller's struct from
 * line to line: sector lists grow and flags stay set, while a later read offset or disc change
 * replaces the earlier one.
 */
#include "disc_image/fault_remarks.h"

#include "disc_image/cue_parse.h"

namespace disc_image {
namespace {

// Reads words[1] unchecked, so the caller must have made sure that it is there. Ranges are
// appended as they are read: when a bad item ends the loop, those before it stay in the list.
bool ParseRanges(const std::vector<std::string>& words, const std::string& what, std::vector<LbaRange>* ranges,
                 std::string* why) {
  if (words.size() < 3) {
    *why = Upper(words[1]) + " names no sector (LBA or first-last)";
    return false;
  }
  for (size_t i = 2; i < words.size(); ++i) {
    const std::string& item = words[i];
    const size_t dash = item.find('-');
    int64_t first = 0, last = 0;
    // The comma expression copies a lone number into last, so "1234" becomes 1234 to 1234, while
    // "1300-1310" is split at its first dash.
    const bool ok = dash == std::string::npos
                        ? ParseCount(item, 7, &first) && (last = first, true)
                        : ParseCount(item.substr(0, dash), 7, &first) && ParseCount(item.substr(dash + 1), 7, &last);
    if (!ok || first > last) {
      *why = "bad " + what + " sector " + Shown(item) + " (LBA or first-last)";
      return false;
    }
    ranges->push_back({static_cast<int32_t>(first), static_cast<int32_t>(last)});
  }
  return true;
}

// A count of samples, with a sign or without.
bool ParseOffset(const std::vector<std::string>& words, int32_t* offset, std::string* why) {
  int64_t value = 0;
  bool ok = words.size() == 3 && !words[2].empty();
  if (ok) {
    const std::string& text = words[2];
    const bool sign = text[0] == '-' || text[0] == '+';
    // The sign is cut off before parsing, so one upper bound serves both directions: "-6" is
    // checked as 6 and negated below, and "-5881" fails as 5881 does.
    ok = ParseCount(text.substr(sign ? 1 : 0), 5, &value) && value <= kLargestReadOffset;
    if (text[0] == '-') {
      value = -value;
    }
  }
  if (!ok) {
    *why = "MORVANE_READ_OFFSET takes one count of samples, from -" + std::to_string(kLargestReadOffset) + " to " +
           std::to_string(kLargestReadOffset);
    return false;
  }
  *offset = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool ParseFaultRemark(const std::vector<std::string>& words, FaultRemarks* faults, std::string* why) {
  if (words.size() < 2) {
    // A bare REM is an ordinary remark, and words[1] may be read from here on.
    return true;
  }
  const std::string kind = Upper(words[1]);
  // The remarks that list sectors, and the word that names a bad one.
  const struct {
    const char* kind;
    const char* what;
    // A pointer to member lets one loop fill whichever list the remark names.
    std::vector<LbaRange> FaultRemarks::*ranges;
  } kSectorLists[] = {
      {"MORVANE_UNREADABLE", "unreadable", &FaultRemarks::unreadable},
      {"MORVANE_OTHER_MODE", "other-mode", &FaultRemarks::otherMode},
      {"MORVANE_OUT_OF_RANGE", "out-of-range", &FaultRemarks::outOfRange},
      {"MORVANE_RECOVERED", "recovered", &FaultRemarks::recovered},
      {"MORVANE_SHORT", "short", &FaultRemarks::shortAt},
      {"MORVANE_HANG", "hanging", &FaultRemarks::hang},
      {"MORVANE_CONCEALED", "concealed", &FaultRemarks::concealed},
      {"MORVANE_CONCEALED_ALWAYS", "concealed", &FaultRemarks::concealedAlways},
      {"MORVANE_JITTER", "jitter", &FaultRemarks::jitter},
  };
  for (const auto& list : kSectorLists) {
    if (kind == list.kind) {
      return ParseRanges(words, list.what, &(faults->*list.ranges), why);
    }
  }
  if (kind == "MORVANE_NO_C2") {
    if (words.size() != 2) {
      *why = "MORVANE_NO_C2 takes nothing after it";
      return false;
    }
    faults->noC2 = true;
    return true;
  }
  if (kind == "MORVANE_READ_OFFSET") {
    return ParseOffset(words, &faults->readOffset, why);
  }
  if (kind == "MORVANE_DRIVE") {
    static const char kBehaviours[] =
        "UNFILTERED_AUDIO, UNTYPED_DATA, NO_READ_CD, DENSITY_82, BIG_ENDIAN_AUDIO or SHORT_TRANSFER";
    if (words.size() != 3) {
      *why = std::string("MORVANE_DRIVE takes one behaviour (") + kBehaviours + ")";
      return false;
    }
    // Each line sets one flag, so a drive with several behaviours takes several lines.
    const std::string behaviour = Upper(words[2]);
    if (behaviour == "UNFILTERED_AUDIO") {
      faults->unfilteredAudio = true;
    } else if (behaviour == "UNTYPED_DATA") {
      faults->untypedData = true;
    } else if (behaviour == "SHORT_TRANSFER") {
      faults->shortTransfer = true;
    } else if (behaviour == "NO_READ_CD") {
      faults->noReadCd = true;
    } else if (behaviour == "DENSITY_82") {
      faults->density82 = true;
    } else if (behaviour == "BIG_ENDIAN_AUDIO") {
      faults->bigEndianAudio = true;
    } else {
      *why = "unknown drive behaviour " + Shown(words[2]) + " (" + kBehaviours + ")";
      return false;
    }
    return true;
  }
  if (kind == "MORVANE_DISC_CHANGE") {
    int64_t after = 0;
    if (words.size() < 3 || words.size() > 4 || !ParseCount(words[2], 9, &after)) {
      *why = "MORVANE_DISC_CHANGE is sectors-read [\"disc put in\"]";
      return false;
    }
    // An empty name is refused because an empty changeTo already means that no disc is put in.
    if (words.size() == 4 && words[3].empty()) {
      *why = "MORVANE_DISC_CHANGE names an empty disc image";
      return false;
    }
    faults->changeAfter = after;
    // Without a name this also clears one left by an earlier remark.
    faults->changeTo = words.size() == 4 ? words[3] : "";
    return true;
  }
  return true;
}

// Both ends count: 1300-1310 holds 1300 and 1310. Ranges may overlap or stand in any order, since
// the first match decides; an empty list holds nothing.
bool InRanges(const std::vector<LbaRange>& ranges, int32_t lba) {
  for (const LbaRange& range : ranges) {
    if (lba >= range.first && lba <= range.last) {
      return true;
    }
  }
  return false;
}

}  // namespace disc_image
