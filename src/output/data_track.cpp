#include "output/track_dump.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "output/progress_line.h"
#include "output/refused_sector.h"
#include "output/track_copy.h"
#include "output/unfinished_file.h"
#include "win32/interruption.h"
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

int DumpDataTrack(PlannedTrack* track) {
  const char* fileName = track->FileName.c_str();
  track->Copy = TrackCopy{};
  track->Copy.Attempted = true;
  BeginProgressLine(TrackKind::Data, track->Number, fileName);
  OutputFile* out = BeginOutput(fileName);
  if (out == nullptr) {
    int error = errno;
    EndOpenLine();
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
  // A track that is not done ends its progress line after the last
  // figures, before the lines that say why, so that nothing runs on.
  if (interrupted) {
    EndOpenLine();
    ReportCopyFaults(track->Number, end);
    keep(true);
    return 1;
  }
  if (end.SinkFailed) {
    EndOpenLine();
    WriteError(fileName, writeError);
    keep(false);
    return 1;
  }
  if (end.Stop == ReadStop::NotMode1) {
    EndOpenLine();
    // Nothing of the track was read: no empty image stands for it.
    AbandonOutput(out);
    ReportNotMode1(track->Number);
    return 1;
  }
  // Blocks still buffered reach the file only here, so a full disk may show
  // itself at the close as well.
  if (int error = EndOutputWrites(out)) {
    EndOpenLine();
    WriteError(fileName, error);
    keep(false);
    return 1;
  }
  if (end.Stop == ReadStop::EmptyExtent) {
    EndOpenLine();
    // Nothing was asked of the drive: no empty image stands for the track.
    ReportCopyFaults(track->Number, end);
    AbandonOutput(out);
    return 1;
  }
  if (!CopyIsWhole(end)) {
    EndOpenLine();
    ReportCopyFaults(track->Number, end);
    keep(false);
    return 1;
  }
  if (int error = CommitOutput(out)) {
    EndOpenLine();
    WriteError(fileName, error);
    keep(false);
    return 1;
  }
  track->Copy.FileLeft = track->FileName;
  track->Copy.Whole = true;
  FinishProgressLine();
  return 0;
}
