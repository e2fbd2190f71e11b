#include "output/progress_line.h"

#include "common/console.h"
#include "win32/win32.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kDisplayWidth = 35;

// Each text goes out in one piece so that a console never shows half an
// update between the backspaces and the figures.
std::string Backspaces() { return std::string(kDisplayWidth, '\b'); }

std::string* heldText = nullptr;

void Show(const std::string& text) {
  if (heldText != nullptr) {
    *heldText += text;
  } else {
    PrintText(text.c_str());
  }
}

}  // namespace

void BeginProgressLine(TrackKind kind, uint32_t trackNumber, const char* fileName) {
  std::string text = kind == TrackKind::Data ? "Dumping ISO track #" : "Dumping AUDIO track #";
  text += std::to_string(trackNumber);
  text += " - ";
  text += fileName;
  // The placeholder has no percentage field: the first update starts on the
  // fourth dot, which is why there are four of them.
  text += "....00:00 elapsed  00:00 remaining    ";
  Show(text);
}

void StartProgressClock(ProgressLine* line, int32_t firstSector, int32_t endSector) {
  line->FirstSector = firstSector;
  line->EndSector = endSector;
  line->StartTicks = GetTickCount();
}

void UpdateProgressLine(const ProgressLine* line, int32_t sector) {
  if (sector % 100 != 0) {
    return;
  }
  // The differences are taken in 64 bits: an extent from a table of
  // contents is only bounded by 32-bit LBAs, and within any realistic disc
  // the figures are those of 32-bit arithmetic.
  int64_t copied = static_cast<int64_t>(sector) - line->FirstSector;
  int64_t total = static_cast<int64_t>(line->EndSector) - line->FirstSector;
  // Unsigned subtraction keeps one wrap of the tick counter harmless.
  uint32_t elapsed = GetTickCount() - line->StartTicks;
  uint32_t seconds = elapsed / 1000;
  // copied < total inside the copy loop, so this stays below 100.
  int64_t percentage = (100 * copied) / total;
  // The sector about to be read counts as done, so the divisor is never 0;
  // total x elapsed outgrows 32 bits after a few seconds of a long track.
  uint64_t remaining = static_cast<uint64_t>(total) * elapsed / ((static_cast<uint64_t>(copied) + 1) * 1000) - seconds;
  // Every figure is below 100, so each fills exactly two columns.
  char display[64];
  std::snprintf(display, sizeof display, "%02u%%  %02u:%02u elapsed  %02u:%02u remaining",
                static_cast<unsigned>(percentage), (seconds / 60) % 99, seconds % 60,
                static_cast<unsigned>((remaining / 60) % 99), static_cast<unsigned>(remaining % 60));
  Show(Backspaces() + display);
}

void FinishProgressLine() { Show(Backspaces() + "done!" + std::string(30, ' ') + "\r\n"); }

void HoldProgressText(std::string* held) { heldText = held; }
