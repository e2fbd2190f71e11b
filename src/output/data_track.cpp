#include "output/track_dump.h"

#include "common/console.h"
#include "disc/aspi.h"
#include "disc/disc_toc.h"
#include "output/progress_line.h"

#include <cstdio>

namespace {
constexpr size_t kUserDataSize = 2048;
}

int DumpDataTrack(unsigned trackNumber, const char* fileName) {
  BeginProgressLine(TrackKind::Data, trackNumber, fileName);
  FILE* image = fopen(fileName, "wb");
  if (image == nullptr) {
    PrintError("Error creating file %s\r\n", fileName);
    return 1;
  }
  Extent extent = TrackExtent(TrackEntryIndex(trackNumber));
  ProgressLine line;
  StartProgressClock(&line, extent.start, extent.end);
  unsigned char sector[kUserDataSize];
  for (int32_t lba = extent.start; lba < extent.end; ++lba) {
    UpdateProgressLine(&line, lba);
    // The first sector the drive refuses ends the track: that is also how
    // the disc's last track, whose nominal end lies beyond the disc, ends.
    if (ReadSector(sector, lba, 1) != 1) {
      break;
    }
    if (fwrite(sector, 1, kUserDataSize, image) != kUserDataSize) {
      fclose(image);
      PrintError("Output file write error\r\n");
      return 1;
    }
  }
  // Blocks still buffered reach the file only here, so a full disk may show
  // itself at the close as well.
  if (fclose(image) != 0) {
    PrintError("Output file write error\r\n");
    return 1;
  }
  FinishProgressLine();
  return 0;
}
