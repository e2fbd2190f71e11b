#include "run_sequence.h"

#include "common/console.h"
#include "disc/alternate_toc.h"
#include "output/track_dump.h"
#include "services/interruption.h"
#include "services/output_file.h"
#include "services/run_lock.h"
#include "win32/win32.h"

#include <string>
#include <vector>

bool ChooseWayToDrive(const RunOptions& options, ChosenDrive* drive) {
  if (options.UseAlternateMethod) {
    if ((GetVersion() & 0x80000000u) != 0) {
      Print("You cannot dump the cue sheet using the alternate method if you are running\r\n");
      Print("Windows 95,98, or ME.  It is only supported under NT,2000, and XP.\r\n");
      return false;
    }
    if (!ChooseCdDrive(&drive->SelectedDrive)) {
      Print("Could not initialize DEVICEIO system.  You'll have to try ASPI instead...\r\n");
      return false;
    }
    return true;
  }
  if (!ChooseAspiDevice(&drive->Aspi)) {
    Print("Could not initialize ASPI...aborting\r\n");
    return false;
  }
  return true;
}

bool WalkTracks(const RunOptions& options, SectorReader& reader, TrackPlan* plan, WalkStop* stop) {
  bool whole = true;
  const Mp3Settings settings{options.Mono ? 1 : 0, options.BitrateKbps, options.ResampleHz,
                             options.Quality,      options.Format,      options.BitrateGiven};
  std::vector<PlannedTrack*> order;
  for (PlannedTrack& track : plan->Tracks) {
    if (track.Kind == TrackKind::Data ? options.DumpData : options.DumpAudio) {
      order.push_back(&track);
    }
  }
  AudioLookAhead ahead(order);
  for (PlannedTrack* each : order) {
    PlannedTrack& track = *each;
    bool data = track.Kind == TrackKind::Data;
    if (InterruptRequested()) {
      stop->Interrupted = true;
      stop->Before = &track;
      break;
    }
    bool done = track.Raw ? DumpRawTrack(reader, &track)
                : data    ? DumpDataTrack(reader, &track)
                          : EncodeAudioTrack(reader, &track, settings, &ahead);
    whole = done && whole;
    if (!done && InterruptRequested()) {
      stop->Interrupted = true;
      stop->In = &track;
      break;
    }
  }
  return whole;
}

bool ClaimOutputs(const RunOptions& options) {
  std::string reason;
  switch (TakeRunLock(options.Prefix, &reason)) {
    case RunLockState::Busy:
      Print("Another run is writing the files of %s in this folder...aborting\r\n", options.Prefix);
      return false;
    case RunLockState::Unavailable:
      // Without the lock two runs could write one set of files unseen.
      Print("Could not make sure no other run is writing the files of %s in this folder...aborting\r\n",
            options.Prefix);
      PrintError("%s\r\n", reason.c_str());
      return false;
    case RunLockState::Held:
      break;
  }
  if (int removed = RemoveDeadTemporaries(options.Prefix)) {
    PrintError("Removed %d temporary file%s left in this folder by runs that died\r\n", removed,
               removed == 1 ? "" : "s");
  }
  ArmInterruptions();
  return true;
}

void ReportInterruption(const RunOptions& options, const TrackPlan& plan, const WalkStop& stop) {
  const PlannedTrack* at = stop.In != nullptr ? stop.In : stop.Before;
  EndOpenLine();
  std::string line = std::string("Interrupted (") + InterruptionName() + ") ";
  line += (stop.In != nullptr ? "in track " : "before track ") + std::to_string(at->Number) + ": ";
  if (stop.In != nullptr) {
    line += stop.In->Copy.FileLeft.empty() ? "nothing of it kept" : stop.In->Copy.FileLeft + " kept, not whole";
    bool later = false;
    for (const PlannedTrack& track : plan.Tracks) {
      later = later ||
              (track.Number > at->Number && (track.Kind == TrackKind::Data ? options.DumpData : options.DumpAudio));
    }
    if (later) {
      line += "; later tracks not copied";
    }
  } else {
    line += "it and later tracks not copied";
  }
  PrintError("%s\r\n", line.c_str());
}
