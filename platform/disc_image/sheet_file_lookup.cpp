/*
 * Opens a file named by a cue sheet, first exactly as written and, only if that is not found,
 * under the names the folders really hold. OpenSheetFile splits the name into a base (a root or
 * the sheet's folder) and a relative part; MatchIgnoringCase corrects the relative part folder by
 * folder, and the result is opened in a second try. Two equally good matches are reported, not
 * chosen between.
 */
#include "disc_image/sheet_file_lookup.h"

#include "disc_image/cue_parse.h"

#include <algorithm>
#include <vector>

namespace disc_image {
namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') {
      x = static_cast<char>(x - 'A' + 'a');
    }
    if (y >= 'A' && y <= 'Z') {
      y = static_cast<char>(y - 'A' + 'a');
    }
    if (x != y) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= lets a trailing slash yield a last empty part: "a/" gives "a" and "". Joined again with
  // slashes, the parts make up the same path.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

enum class Match { One, None, Several };

// Rewrites the relative part of name (below base) to the names that exist,
// one component at a time. Several: *several lists the candidates, each as
// the relative part up to that component.
Match MatchIgnoringCase(const std::string& base, const std::string& relative, std::string* matched,
                        std::vector<std::string>* several) {
  // done holds the corrected path so far, so each listing looks in the real folder: for
  // "AUDIO/T1.bin" the base is listed first, and then base + "Audio/" if that is the folder's
  // name.
  std::string done;
  const std::vector<std::string> parts = Components(relative);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const std::string tail = i + 1 < parts.size() ? "/" : "";
    // Nothing to match here: these parts are copied as they stand, so "../x" still climbs and
    // "a//b" keeps both slashes.
    if (part.empty() || part == "." || part == "..") {
      done += part + tail;
      continue;
    }
    std::vector<std::string> names;
    if (!ListFolder(base + done, &names)) {
      return Match::None;
    }
    std::vector<std::string> candidates;
    for (const std::string& entry : names) {
      // An exact name beats any that differ only in case, including those already collected, so a
      // folder holding both "a.bin" and "A.bin" is not ambiguous for "a.bin".
      if (entry == part) {
        candidates.assign(1, entry);
        break;
      }
      if (SameIgnoringCase(entry, part)) {
        candidates.push_back(entry);
      }
    }
    if (candidates.empty()) {
      return Match::None;
    }
    if (candidates.size() > 1) {
      // Folder listings come in no fixed order; sorting keeps the message the same from run to
      // run.
      std::sort(candidates.begin(), candidates.end());
      several->clear();
      for (const std::string& candidate : candidates) {
        several->push_back(done + candidate);
      }
      return Match::Several;
    }
    done += candidates[0] + tail;
  }
  *matched = done;
  return Match::One;
}

}  // namespace

bool OpenSheetFile(const std::string& sheetPath, const std::string& name, ImageFile* file, std::string* reason) {
  std::string written = name;
  std::replace(written.begin(), written.end(), '\\', '/');
  const size_t root = RootLength(written);
  // On Windows "C:\rip\a.bin" gives base "C:/" and relative "rip/a.bin"; "a.bin" gives the sheet's
  // folder and "a.bin".
  const std::string base = root ? written.substr(0, root) : FolderOf(sheetPath);
  const std::string relative = written.substr(root);

  std::string why;
  FileOpen opened = file->Open(base + relative, &why);
  if (opened == FileOpen::NotFound) {
    std::string matched;
    std::vector<std::string> several;
    switch (MatchIgnoringCase(base, relative, &matched, &several)) {
      case Match::One: {
        std::string second;
        FileOpen retried = file->Open(base + matched, &second);
        // If the second try finds nothing either, the reason from the first try stays. Any other
        // outcome, such as a locked file, replaces it, since it concerns the file that is there.
        if (retried != FileOpen::NotFound) {
          opened = retried;
          why = second;
        }
        break;
      }
      case Match::Several: {
        *reason = Shown(name) + " is not there as written, and several files match it without regard to case:";
        for (size_t i = 0; i < several.size(); ++i) {
          *reason += (i ? ", " : " ") + Shown(several[i], 1024);
        }
        return false;
      }
      case Match::None:
        break;
    }
  }
  switch (opened) {
    case FileOpen::Ok:
      return true;
    case FileOpen::NotRegular:
      *reason = Shown(name) + " is " + why + ", not a regular file";
      return false;
    case FileOpen::NotFound:
    case FileOpen::CannotOpen:
      break;
  }
  *reason = "cannot open " + Shown(name) + " (" + why + ")";
  return false;
}

}  // namespace disc_image
