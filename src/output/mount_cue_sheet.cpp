#include "output/mount_cue_sheet.h"

#include "common/console.h"
#include "output/sheet_file.h"

#include <cstdio>

namespace {

std::string Time(int32_t sectors) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", sectors / 4500, sectors / 75 % 60, sectors % 75);
  return text;
}

// A file that a reader can open and that holds some of the track, whole or
// kept as NAME.part (a scratched track still plays, its bad sectors silent
// or zero): an empty MP3 fails to decode, and readers then refuse the whole
// sheet.
bool LeftAFile(const PlannedTrack& track) { return !track.Copy.FileLeft.empty() && track.Copy.SectorsInFile > 0; }

}  // namespace

MountCueSheet MountCueSheetFor(const TrackPlan& plan) {
  MountCueSheet sheet;
  // Where the disc's next sector lies once the files so far are laid end
  // to end, as a reader counts: each file's sectors after the one before.
  int32_t end = 0;
  for (const PlannedTrack& track : plan.Tracks) {
    if (!LeftAFile(track)) {
      sheet.FirstLeftOut = track.Number;
      break;
    }
    bool data = track.Kind == TrackKind::Data;
    char number[8];
    std::snprintf(number, sizeof number, "%02u", track.Number);
    sheet.Text += "FILE \"" + track.Copy.FileLeft + "\" " + (data ? "BINARY" : "MP3") + "\r\n";
    sheet.Text += std::string("  TRACK ") + number + (data ? " MODE1/2048" : " AUDIO") + "\r\n";
    if (track.Sectors.start > end) {
      sheet.Text += "    PREGAP " + Time(track.Sectors.start - end) + "\r\n";
    }
    sheet.Text += "    INDEX 01 00:00:00\r\n";
    end = (track.Sectors.start > end ? track.Sectors.start : end) + track.Copy.SectorsInFile;
  }
  return sheet;
}

bool WriteMountCueSheet(const char* fileName, const TrackPlan& plan) {
  MountCueSheet sheet = MountCueSheetFor(plan);
  // A track that did not end in "done!" leaves its progress line open.
  if (!plan.Tracks.empty() && plan.Tracks.back().Copy.Attempted && !plan.Tracks.back().Copy.Whole) {
    Print("\r\n");
  }
  if (!WriteSheetFile(fileName, sheet.Text)) {
    return false;
  }
  if (sheet.FirstLeftOut != 0) {
    PrintError("%s: ends before track %u: no file holds any of its sectors\r\n", fileName, sheet.FirstLeftOut);
    return false;
  }
  return true;
}
