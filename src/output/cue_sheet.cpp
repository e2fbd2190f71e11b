#include "cue_sheet.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "disc/disc_toc.h"
#include "win32/output_file.h"

#include <cerrno>
#include <cstdio>

int WriteCueSheet(const char* cueFileName, const char* prefix) {
  Print("Creating cue sheet %s...", cueFileName);
  FILE* cue = OpenOutputFile(cueFileName);
  if (cue == nullptr) {
    int error = errno;
    Print("Could not open %s for writing\r\n", cueFileName);
    PrintFileReason(cueFileName, error);
    return 1;
  }
  // The first error is the one to report: the close that follows a failed
  // write may give another.
  int error = 0;
  auto failed = [] { return errno != 0 ? errno : EIO; };
  for (unsigned n = DiscToc.FirstTrack; n <= DiscToc.LastTrack && error == 0; ++n) {
    int i = TrackEntryIndex(n);
    bool data = EntryKind(i) == TrackKind::Data;
    int32_t lba = EntryLba(i);
    // Only a time converted from before 00:02:00 gives a negative LBA; it
    // has no place in a cue sheet, so it is written as the disc's start.
    unsigned frames = lba < 0 ? 0u : static_cast<unsigned>(lba);
    if (fprintf(cue, "FILE \"%s%02u.%s\" BINARY\r\n", prefix, n, data ? "iso" : "mp3") < 0 ||
        fprintf(cue, "TRACK %u %s\r\n", n, data ? "MODE1/2352" : "AUDIO") < 0 ||
        fprintf(cue, "INDEX 1 %02u:%02u:%02u\r\n", frames / 4500, (frames % 4500) / 75, (frames % 4500) % 75) < 0) {
      error = failed();
    }
  }
  if (error == 0 && fflush(cue) != 0) {
    error = failed();
  }
  if (fclose(cue) != 0 && error == 0) {
    error = failed();
  }
  if (error != 0) {
    Print("Could not write %s\r\n", cueFileName);
    PrintFileReason(cueFileName, error);
    return 1;
  }
  Print("done!\r\n");
  return 0;
}
