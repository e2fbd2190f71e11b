#include "output/settle_file.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "output/progress_line.h"
#include "output/refused_sector.h"
#include "output/unfinished_file.h"

namespace {

void NoteForTheLog(const CopyEnd& end, TrackCopy* copy) {
  for (const UnreadableRun& run : end.Unreadable) {
    for (int32_t k = 0; k < run.Count; ++k) {
      copy->ReadErrors.push_back(run.First + k);
    }
  }
  // The refusal that ended the copy early is a sector in error too.
  if (end.Stop == ReadStop::DiscGone || end.Stop == ReadStop::NoSectors) {
    copy->ReadErrors.push_back(end.At);
  }
  copy->Concealed = end.Concealed;
  copy->HasChecksums = end.SectorsCopied > 0;
  copy->Checksums = end.Checksums;
}

}  // namespace

void ReportWriteError(const char* fileName, int error) {
  EndOpenLine();
  PrintError("Output file write error\r\n");
  PrintFileReason(fileName, error);
}

void ReportCreateError(const char* fileName, int error) {
  EndOpenLine();
  PrintError("Error creating file %s\r\n", fileName);
  PrintFileReason(fileName, error);
}

bool SettleTrackFile(PlannedTrack* track, OutputFile* out, const CopyEnd& end, const TrackFileState& state) {
  const char* fileName = track->FileName.c_str();
  track->Copy.SectorsInFile = end.SectorsCopied;
  track->Copy.Xa = end.Form == SectorForm::Form1Data || end.Form == SectorForm::RawMode2Data;
  NoteForTheLog(end, &track->Copy);
  auto keep = [&](bool quiet) {
    KeepUnfinished(out, fileName, quiet, &track->Copy.FileLeft);
    return false;
  };
  // A track that will not be done ends its progress line here, before the
  // lines that say why; what fails once the copy is whole (the close, the
  // last step, the name) ends it with its own message.
  if (end.SinkFailed || !state.Finished || state.Interrupted || !CopyIsWhole(end)) {
    EndOpenLine();
  }
  if ((end.SinkFailed && !state.Interrupted) || !state.Finished) {
    return keep(false);
  }
  if (end.Stop == ReadStop::NotMode1) {
    // Nothing of the track was read: no empty file stands for it.
    AbandonOutput(out);
    ReportNotMode1(track->Number);
    return false;
  }
  if (end.Stop == ReadStop::EmptyExtent) {
    // Nothing was asked of the drive: no file stands for the track.
    ReportCopyFaults(track->Number, end);
    AbandonOutput(out);
    return false;
  }
  // Bytes still buffered reach the file only at the close, so a full disk
  // may show itself here as well.
  if (int error = EndOutputWrites(out)) {
    ReportWriteError(fileName, error);
    return keep(false);
  }
  if (state.Interrupted) {
    ReportCopyFaults(track->Number, end);
    return keep(true);
  }
  if (!CopyIsWhole(end)) {
    ReportCopyFaults(track->Number, end);
    return keep(false);
  }
  if (state.BeforeCommit && !state.BeforeCommit(OutputWorkingPath(out))) {
    return keep(false);
  }
  if (int error = CommitOutput(out)) {
    ReportWriteError(fileName, error);
    return keep(false);
  }
  track->Copy.FileLeft = track->FileName;
  track->Copy.Whole = true;
  ReportRunOut(track->Number, end);
  FinishProgressLine();
  return true;
}
