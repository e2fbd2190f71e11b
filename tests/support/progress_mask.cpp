#include "progress_mask.h"

#include <cctype>

namespace {

bool Digits(const std::string& text, size_t at, size_t count) {
  if (at + count > text.size()) {
    return false;
  }
  for (size_t k = at; k < at + count; ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) {
      return false;
    }
  }
  return true;
}

// "dd:dd" at at.
bool Clock(const std::string& text, size_t at) {
  return Digits(text, at, 2) && text[at + 2] == ':' && Digits(text, at + 3, 2);
}

void Hide(std::string* text, size_t at, size_t count) {
  for (size_t k = at; k < at + count; ++k) {
    if (std::isdigit(static_cast<unsigned char>((*text)[k]))) {
      (*text)[k] = '#';
    }
  }
}

}  // namespace

// A plain scan rather than std::regex: the consoles of whole rips are long,
// and the tests that mask them also run under the sanitizers.
std::string MaskProgress(const std::string& console, ProgressMask mask) {
  std::string masked = console;
  for (const std::string word : {" elapsed", " remaining"}) {
    for (size_t at = masked.find(word); at != std::string::npos; at = masked.find(word, at + 1)) {
      if (at < 5 || !Clock(masked, at - 5)) {
        continue;
      }
      Hide(&masked, at - 5, 5);
      // "nn%  mm:ss elapsed"
      if (mask == ProgressMask::kClockAndPercent && word == " elapsed" && at >= 10 && Digits(masked, at - 10, 2) &&
          masked.compare(at - 8, 3, "%  ") == 0) {
        Hide(&masked, at - 10, 2);
      }
    }
  }
  return masked;
}
