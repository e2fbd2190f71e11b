#include "cue_sheet.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "output/unfinished_file.h"
#include "win32/output_file.h"

#include <cerrno>
#include <cstdio>

int WriteCueSheet(const char* cueFileName, const TrackPlan& plan) {
  Print("Creating cue sheet %s...", cueFileName);
  OutputFile* out = BeginOutput(cueFileName);
  if (out == nullptr) {
    int error = errno;
    Print("Could not open %s for writing\r\n", cueFileName);
    PrintFileReason(cueFileName, error);
    return 1;
  }
  // The first error is the one to report: the close that follows a failed
  // write may give another.
  int error = 0;
  auto failed = [] { return errno != 0 ? errno : EIO; };
  FILE* cue = OutputStream(out);
  for (const PlannedTrack& track : plan.Tracks) {
    if (error != 0) {
      break;
    }
    bool data = track.Kind == TrackKind::Data;
    int32_t lba = track.Sectors.start;
    // Only a time converted from before 00:02:00 gives a negative LBA; it
    // has no place in a cue sheet, so it is written as the disc's start.
    unsigned frames = lba < 0 ? 0u : static_cast<unsigned>(lba);
    if (fprintf(cue, "FILE \"%s\" BINARY\r\n", track.FileName.c_str()) < 0 ||
        fprintf(cue, "TRACK %u %s\r\n", track.Number, data ? "MODE1/2352" : "AUDIO") < 0 ||
        fprintf(cue, "INDEX 1 %02u:%02u:%02u\r\n", frames / 4500, (frames % 4500) / 75, (frames % 4500) % 75) < 0) {
      error = failed();
    }
  }
  if (error == 0) {
    error = CommitOutput(out);
  }
  if (error != 0) {
    Print("Could not write %s\r\n", cueFileName);
    PrintFileReason(cueFileName, error);
    std::string left;
    KeepUnfinished(out, cueFileName, false, &left);
    return 1;
  }
  Print("done!\r\n");
  return 0;
}
