// The steps of a run after the command line, in the order main takes them.
#pragma once

#include "disc/chosen_drive.h"
#include "disc/sector_reader.h"
#include "options.h"
#include "output/track_plan.h"

// The alternate method's drive letter or an ASPI device, as options say,
// into *drive.
// true: chosen; false: the run ends, its messages already printed.
bool ChooseWayToDrive(const RunOptions& options, ChosenDrive* drive);

// Where an interruption stopped the walk, with wanted work left.
struct WalkStop {
  bool Interrupted = false;
  const PlannedTrack* In = nullptr;      // the track whose copy it cut short,
  const PlannedTrack* Before = nullptr;  // or the first wanted track not begun
};

// Every track of plan to its dumper, read from reader, when its kind is
// wanted; a track that
// fails is passed over. An interruption stops the walk at the next sector
// or before the next wanted track, and *stop says where; one that comes
// after the last wanted track was finished stops nothing. Each track's
// Copy says what its dumper left.
// true: every track file written is whole; false: at least one is not.
bool WalkTracks(const RunOptions& options, SectorReader& reader, TrackPlan* plan, WalkStop* stop);

// Takes this run's lock on the prefix's files before anything is written,
// and from then on notes interruptions rather than dying of them.
// true: the run goes on; false: another run is writing them, the message
// printed.
bool ClaimOutputs(const RunOptions& options);

// The line on standard error of a run that an interruption stopped: which
// track it stopped in or before, and what that track left.
void ReportInterruption(const RunOptions& options, const TrackPlan& plan, const WalkStop& stop);
