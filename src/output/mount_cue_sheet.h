// PREFIX.mount.cue: a standard CDRWIN sheet of the files a run left, for
// DOS emulators and other programs that mount a cue sheet. PREFIX.cue says
// where each track lies on the disc; this one says how to rebuild the disc
// from the files: each file with its real type (a 2048-byte data image, an
// MP3, or raw 2352-byte sectors of either), each track at the start of its
// own file with the FLAGS of its Control bits, and a PREGAP wherever the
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
// true: whole under fileName, every track listed. false: not whole: one
// that leaves tracks out is kept as NAME.part, its console line and a line
// on standard error saying where it ends; one that would list no track is
// not written, and one line on standard error says so; one that could not
// be begun, written or committed is kept as NAME.part, the message saying
// which. Either way an earlier whole fileName stays as it was. A sheet whose
// first track is not 1 is written with a warning on standard error.
bool WriteMountCueSheet(const char* fileName, const TrackPlan& plan);

// For a disc whose first track is audio (CD-Extra, or data last), which DOS
// emulators refuse to mount: a sheet of the first data track that left a
// file, as track 1, and after it, as tracks 2 and on, every audio track that left
// a file, in disc order, each at the start of its file (a PREGAP of two
// seconds before the music, as a mixed-mode disc has). The game's files are
// where the game looks for them; the music is there to play, under numbers
// and addresses of its own. Text is empty when the plan's first track is
// data, or no data track left a file.
MountCueSheet DataFirstSheetFor(const TrackPlan& plan);

// Writes DataFirstSheetFor(plan) to fileName when it is not empty, with its
// console line and one more that says why it is there (naming mountFileName).
// true: written, or not needed; false: it could not be begun, written or
// committed (the message says which).
bool WriteDataFirstSheet(const char* fileName, const char* mountFileName, const TrackPlan& plan);
