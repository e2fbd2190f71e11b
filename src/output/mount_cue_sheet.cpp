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

// The track's FLAGS line from its Control bits, or nothing. PRE only for a
// raw copy: an encoded track has been de-emphasised already, and a reader
// that honours the flag would do it twice.
std::string FlagsLine(const PlannedTrack& track) {
  std::string flags;
  if (track.Control & kControlCopyPermitted) {
    flags += " DCP";
  }
  if (track.Control & kControlFourChannel) {
    flags += " 4CH";
  }
  if (track.Raw && track.Kind == TrackKind::Audio && (track.Control & kControlPreEmphasis)) {
    flags += " PRE";
  }
  return flags.empty() ? "" : "    FLAGS" + flags + "\r\n";
}

const char* FileType(const PlannedTrack& track) {
  return track.Raw || track.Kind == TrackKind::Data ? "BINARY" : "MP3";
}

const char* TrackMode(const PlannedTrack& track) {
  if (track.Kind == TrackKind::Audio) {
    return "AUDIO";
  }
  // An image of an XA Form 1 track holds the same 2048-byte sectors as one
  // of a Mode 1 track, and is mounted the same way: DOSBox 0.74 refuses
  // MODE2/2048 ("Could not load image file") and reads MODE2/2336 as no
  // image at all. Whole, its sectors are Mode 2 ones.
  if (track.Raw) {
    return track.Copy.Xa ? "MODE2/2352" : "MODE1/2352";
  }
  return "MODE1/2048";
}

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
    char number[8];
    std::snprintf(number, sizeof number, "%02u", track.Number);
    sheet.Text += "FILE \"" + track.Copy.FileLeft + "\" " + FileType(track) + "\r\n";
    sheet.Text += std::string("  TRACK ") + number + " " + TrackMode(track) + "\r\n";
    sheet.Text += FlagsLine(track);
    if (track.Sectors.start > end) {
      sheet.Text += "    PREGAP " + Time(track.Sectors.start - end) + "\r\n";
    }
    sheet.Text += "    INDEX 01 00:00:00\r\n";
    end = (track.Sectors.start > end ? track.Sectors.start : end) + track.Copy.SectorsInFile;
  }
  return sheet;
}

MountCueSheet DataFirstSheetFor(const TrackPlan& plan) {
  MountCueSheet sheet;
  if (plan.Tracks.empty() || plan.Tracks.front().Kind == TrackKind::Data) {
    return sheet;
  }
  const PlannedTrack* data = nullptr;
  for (const PlannedTrack& track : plan.Tracks) {
    if (data == nullptr && track.Kind == TrackKind::Data && LeftAFile(track)) {
      data = &track;
    }
  }
  if (data == nullptr) {
    return sheet;
  }
  auto add = [&](const PlannedTrack& track, unsigned number, const char* pregap) {
    char line[32];
    std::snprintf(line, sizeof line, "  TRACK %02u ", number);
    sheet.Text += "FILE \"" + track.Copy.FileLeft + "\" " + FileType(track) + "\r\n";
    sheet.Text += line + std::string(TrackMode(track)) + "\r\n" + FlagsLine(track);
    sheet.Text += pregap;
    sheet.Text += "    INDEX 01 00:00:00\r\n";
  };
  add(*data, 1, "");
  unsigned number = 2;
  for (const PlannedTrack& track : plan.Tracks) {
    if (track.Kind == TrackKind::Audio && LeftAFile(track)) {
      // The pause a mixed-mode disc has between its data and its music.
      add(track, number, number == 2 ? "    PREGAP 00:02:00\r\n" : "");
      ++number;
    }
  }
  return sheet;
}

bool WriteDataFirstSheet(const char* fileName, const char* mountFileName, const TrackPlan& plan) {
  MountCueSheet sheet = DataFirstSheetFor(plan);
  if (sheet.Text.empty()) {
    return true;
  }
  if (!WriteSheetFile(fileName, sheet.Text)) {
    return false;
  }
  Print(
      "%s starts with an audio track, which DOS emulators refuse: mount %s, the data track as track 1 with the "
      "music after it\r\n",
      mountFileName, fileName);
  return true;
}

bool WriteMountCueSheet(const char* fileName, const TrackPlan& plan) {
  MountCueSheet sheet = MountCueSheetFor(plan);
  EndOpenLine();
  if (sheet.Text.empty()) {
    // A sheet of no track mounts nothing: an earlier one is worth more.
    PrintError("%s: not written: track %u left no file that holds any of its sectors\r\n", fileName,
               sheet.FirstLeftOut);
    return false;
  }
  if (plan.Tracks.front().Number != 1) {
    PrintError("%s: its first track is %u: DOS emulators want a disc that starts at track 1, and refuse it\r\n",
               fileName, plan.Tracks.front().Number);
  }
  if (sheet.FirstLeftOut != 0) {
    std::string why = "ends before track " + std::to_string(sheet.FirstLeftOut) + ": no file holds any of its sectors";
    WriteSheetFile(fileName, sheet.Text, why.c_str());
    return false;
  }
  return WriteSheetFile(fileName, sheet.Text);
}
