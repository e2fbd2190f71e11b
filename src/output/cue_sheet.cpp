#include "cue_sheet.h"

#include "common/console.h"
#include "disc/disc_toc.h"

#include <cstdio>

int WriteCueSheet(const char* cueFileName, const char* prefix) {
  Print("Creating cue sheet %s...", cueFileName);
  FILE* cue = fopen(cueFileName, "wb");
  if (cue == nullptr) {
    Print("Could not open %s for writing\r\n", cueFileName);
    return 1;
  }
  bool written = true;
  for (unsigned n = DiscToc.FirstTrack; n <= DiscToc.LastTrack; ++n) {
    int i = TrackEntryIndex(n);
    bool data = EntryKind(i) == TrackKind::Data;
    int32_t lba = EntryLba(i);
    // Only a time converted from before 00:02:00 gives a negative LBA; it
    // has no place in a cue sheet, so it is written as the disc's start.
    unsigned frames = lba < 0 ? 0u : static_cast<unsigned>(lba);
    if (fprintf(cue, "FILE \"%s%02u.%s\" BINARY\r\n", prefix, n, data ? "iso" : "mp3") < 0 ||
        fprintf(cue, "TRACK %u %s\r\n", n, data ? "MODE1/2352" : "AUDIO") < 0 ||
        fprintf(cue, "INDEX 1 %02u:%02u:%02u\r\n", frames / 4500, (frames % 4500) / 75, (frames % 4500) % 75) < 0) {
      written = false;
      break;
    }
  }
  if (fflush(cue) != 0 || ferror(cue) != 0) {
    written = false;
  }
  if (fclose(cue) != 0) {
    written = false;
  }
  if (!written) {
    Print("Could not write %s\r\n", cueFileName);
    return 1;
  }
  Print("done!\r\n");
  return 0;
}
