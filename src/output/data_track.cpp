#include "output/track_dump.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "disc/aspi.h"
#include "disc/disc_toc.h"
#include "output/progress_line.h"
#include "output/refused_sector.h"
#include "win32/output_file.h"

#include <cerrno>
#include <cstdio>

namespace {

constexpr size_t kUserDataSize = 2048;

int WriteError(const char* fileName, int error) {
  PrintError("Output file write error\r\n");
  PrintFileReason(fileName, error);
  return 1;
}

}  // namespace

int DumpDataTrack(unsigned trackNumber, const char* fileName) {
  BeginProgressLine(TrackKind::Data, trackNumber, fileName);
  FILE* image = OpenOutputFile(fileName);
  if (image == nullptr) {
    int error = errno;
    PrintError("Error creating file %s\r\n", fileName);
    PrintFileReason(fileName, error);
    return 1;
  }
  Extent extent = TrackExtent(TrackEntryIndex(trackNumber));
  ProgressLine line;
  StartProgressClock(&line, extent.start, extent.end);
  unsigned char sector[kUserDataSize];
  ReadStop stop = ReadStop::TrackEnd;
  int32_t stoppedAt = extent.end;
  RequestOutcome outcome;
  for (int32_t lba = extent.start; lba < extent.end; ++lba) {
    UpdateProgressLine(&line, lba);
    if (ReadSector(sector, lba, 1, &outcome) != 1) {
      stop = JudgeRefusedSector(outcome, trackNumber, lba);
      stoppedAt = lba;
      break;
    }
    if (fwrite(sector, 1, kUserDataSize, image) != kUserDataSize) {
      int error = errno;
      fclose(image);
      return WriteError(fileName, error);
    }
  }
  if (stop == ReadStop::NotMode1) {
    // Nothing of the track was read: no empty image stands for it.
    fclose(image);
    std::remove(fileName);
    ReportNotMode1(trackNumber);
    return 1;
  }
  // Blocks still buffered reach the file only here, so a full disk may show
  // itself at the close as well.
  if (fclose(image) != 0) {
    return WriteError(fileName, errno);
  }
  if (stop == ReadStop::ReadError) {
    ReportReadError(trackNumber, stoppedAt, outcome);
    return 1;
  }
  FinishProgressLine();
  return 0;
}
