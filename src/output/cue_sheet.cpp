#include "cue_sheet.h"

#include "output/sheet_file.h"

#include <cstdio>
#include <string>

bool WriteCueSheet(const char* cueFileName, const TrackPlan& plan) {
  std::string text;
  for (const PlannedTrack& track : plan.Tracks) {
    bool data = track.Kind == TrackKind::Data;
    int32_t lba = track.Sectors.start;
    // Only a time converted from before 00:02:00 gives a negative LBA; it
    // has no place in a cue sheet, so it is written as the disc's start.
    unsigned frames = lba < 0 ? 0u : static_cast<unsigned>(lba);
    char lines[96];
    std::snprintf(lines, sizeof lines, "TRACK %u %s\r\nINDEX 1 %02u:%02u:%02u\r\n", track.Number,
                  data ? "MODE1/2352" : "AUDIO", frames / 4500, (frames % 4500) / 75, (frames % 4500) % 75);
    text += "FILE \"" + track.FileName + "\" BINARY\r\n" + lines;
  }
  return WriteSheetFile(cueFileName, text);
}
