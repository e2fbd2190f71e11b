#include "output/track_dump.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "output/progress_line.h"
#include "output/refused_sector.h"
#include "output/track_copy.h"
#include "output/unfinished_file.h"
#include "services/interruption.h"
#include "services/output_file.h"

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

int DumpDataTrack(PlannedTrack* track) {
  const char* fileName = track->FileName.c_str();
  track->Copy = TrackCopy{};
  track->Copy.Attempted = true;
  BeginProgressLine(TrackKind::Data, track->Number, fileName);
  OutputFile* out = BeginOutput(fileName);
  if (out == nullptr) {
    int error = errno;
    PrintError("Error creating file %s\r\n", fileName);
    PrintFileReason(fileName, error);
    return 1;
  }
  FILE* image = OutputStream(out);
  int writeError = 0;
  bool interrupted = false;
  CopyEnd end = CopyTrackSectors(*track, [&](const unsigned char* sector) {
    if (InterruptRequested()) {
      interrupted = true;
      return false;
    }
    if (fwrite(sector, 1, kUserDataSize, image) == kUserDataSize) {
      return true;
    }
    writeError = errno;
    return false;
  });
  track->Copy.SectorsInFile = end.SectorsCopied;
  auto keep = [&](bool quiet) { KeepUnfinished(out, fileName, quiet, &track->Copy.FileLeft); };
  if (interrupted) {
    ReportCopyFaults(track->Number, end);
    keep(true);
    return 1;
  }
  if (end.SinkFailed) {
    WriteError(fileName, writeError);
    keep(false);
    return 1;
  }
  if (end.Stop == ReadStop::NotMode1) {
    // Nothing of the track was read: no empty image stands for it.
    AbandonOutput(out);
    ReportNotMode1(track->Number);
    return 1;
  }
  // Blocks still buffered reach the file only here, so a full disk may show
  // itself at the close as well.
  if (int error = EndOutputWrites(out)) {
    WriteError(fileName, error);
    keep(false);
    return 1;
  }
  if (end.Stop == ReadStop::EmptyExtent) {
    // Nothing was asked of the drive: no empty image stands for the track.
    ReportCopyFaults(track->Number, end);
    AbandonOutput(out);
    return 1;
  }
  if (!CopyIsWhole(end)) {
    ReportCopyFaults(track->Number, end);
    keep(false);
    return 1;
  }
  if (int error = CommitOutput(out)) {
    WriteError(fileName, error);
    keep(false);
    return 1;
  }
  track->Copy.FileLeft = track->FileName;
  track->Copy.Whole = true;
  FinishProgressLine();
  return 0;
}
