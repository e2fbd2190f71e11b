// The steps of a run after the command line, in the order main takes them.
#pragma once

#include "disc/chosen_drive.h"
#include "disc/sector_reader.h"
#include "options.h"
#include "output/track_plan.h"
#include "proof/proving_reader.h"
#include "run_record.h"

#include <string>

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
// wanted (with -verify an audio track is read a first time before it); what
// its sectors needed goes to the track's Copy, and the sectors read again
// to one line on standard error. A track that
// fails is passed over. An interruption stops the walk at the next sector
// or before the next wanted track, and *stop says where; one that comes
// after the last wanted track was finished stops nothing. Each track's
// Copy says what its dumper left.
// true: every track file written is whole; false: at least one is not.
bool WalkTracks(const RunOptions& options, ProvingReader& reader, TrackPlan* plan, WalkStop* stop);

// Whether the run copies a track, and so reads the drive's particulars and
// writes PREFIX.log: not with -alt, not with the cue sheet alone.
bool CopiesTracks(const RunOptions& options);

// What proving the rip asks of the drive: its identity, its C2 pointers,
// each track's session.
DriveFacts LearnDrive(const AspiDrive& drive);

// The settings of the reader that proves the rip, from the options, the
// table and the drive.
ProofSettings ProofSettingsFor(const RunOptions& options, const DiscTocImage& toc, const DriveFacts& facts);

// The drive's audio reads, with their C2 bits when asked.
AudioDriveRead AudioReadsOf(AspiDrive& drive);

// The line of the log's Run section for a run an interruption stopped.
std::string InterruptedEnding(const WalkStop& stop);

// PREFIX.log of the run, written whole ("Creating log PREFIX.log...") or,
// for an interrupted run, kept as PREFIX.log.part without a line.
// true: whole, or kept as asked.
bool WriteRunLog(const RunOptions& options, const RunLog& log, bool interrupted);

// Takes this run's lock on the prefix's files before anything is written,
// and from then on notes interruptions rather than dying of them.
// true: the run goes on; false: another run is writing them, the message
// printed.
bool ClaimOutputs(const RunOptions& options);

// The line on standard error of a run that an interruption stopped: which
// track it stopped in or before, and what that track left.
void ReportInterruption(const RunOptions& options, const TrackPlan& plan, const WalkStop& stop);
