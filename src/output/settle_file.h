// What becomes of a track's file once its copy is over, the same for every
// format: whole under its name, kept as NAME.part, or nothing left; with the
// lines that say why.
#pragma once

#include "output/track_copy.h"
#include "output/track_plan.h"
#include "services/output_file.h"

#include <functional>

// What the dumper knows of its file besides the copy's end.
struct TrackFileState {
  // The sink refused a sector because the run was interrupted, not because
  // it failed (the copy's end says SinkFailed either way).
  bool Interrupted = false;
  // The dumper's own ending of the file went through (an encoder started
  // and gave its last frames); false: it did not, its message is printed.
  bool Finished = true;
  // The last step on a file that holds every sector, before it takes its
  // name, with the stream closed and the bytes at workingPath (an encoder
  // writing its header into the file). false: it failed, its message
  // printed. Empty: no such step.
  std::function<bool(const char* workingPath)> BeforeCommit;
};

// Settles out, track's file, after a copy that ended as end, and records in
// track->Copy what was left. The first of these that holds decides:
//   the sink failed (not by an interruption), or the dumper did not finish:
//     kept as NAME.part (the failure's message was printed where it came);
//   nothing of the track was read (not Mode 1, or no sector in the table):
//     the line that says so, and no file is left;
//   the close lost bytes: "Output file write error" and the reason, kept;
//   the run was interrupted: the copy's fault lines, kept without a line of
//     its own (the interruption's line names the file);
//   the copy is not whole: the copy's fault lines, kept;
//   BeforeCommit failed, or the file could not take its name (the reason
//     printed): kept;
//   else the file is whole under its name and "done!" ends the progress
//     line.
// Every kept file gets its line from KeepUnfinished. A track that is not
// done ends its progress line after its last figures ("\r\n"), before the
// lines that say why, so that nothing runs on into them or into the next
// track's line. out is released.
// true: whole ("done!"); false: anything else.
bool SettleTrackFile(PlannedTrack* track, OutputFile* out, const CopyEnd& end, const TrackFileState& state);

// "Output file write error\r\n" and the file's reason (errno error), on
// standard error: a write to fileName failed. Like every line of a track
// that is not done, it starts after its progress line, ended.
void ReportWriteError(const char* fileName, int error);

// "Error creating file NAME\r\n" and the file's reason (errno error), on
// standard error, after the progress line, ended: fileName could not be
// begun.
void ReportCreateError(const char* fileName, int error);
