// PREFIX.mount.cue: a standard CDRWIN sheet of the files a run left, for
// DOS emulators and other programs that mount a cue sheet. PREFIX.cue says
// where each track lies on the disc; this one says how to rebuild the disc
// from the files: each file with its real type (a 2048-byte data image, an
// MP3), each track at the start of its own file, and a PREGAP wherever the
// disc has sectors that no file holds (the pause after a data track, a
// track-at-once run-out, the gap between sessions).
#pragma once

#include "output/track_plan.h"

#include <string>

struct MountCueSheet {
  std::string Text;           // the sheet's bytes, "\r\n" line ends
  unsigned FirstLeftOut = 0;  // the first track not listed; 0: every track is
};

// The sheet for the files that plan's Copy records say were left, each under
// the name it was left under (its final name, or NAME.part when it is not
// whole). Tracks are listed in order from the first one up to the last
// before the first track that left no file holding at least one sector:
// a reader numbers tracks from the sheet's order, so none after a missing
// one could keep its number. Text is empty when the first track left none.
MountCueSheet MountCueSheetFor(const TrackPlan& plan);

// Writes MountCueSheetFor(plan) to fileName, with its console line (on a
// line of its own when the last track's progress line was left open).
// true: whole under fileName, every track listed; false: it could not be begun,
// written or committed (the message says which, no "done!", and what was
// written is kept as NAME.part), or it is whole but leaves tracks out (one
// line on standard error says where it ends).
bool WriteMountCueSheet(const char* fileName, const TrackPlan& plan);
