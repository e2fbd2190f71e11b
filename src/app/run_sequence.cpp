#include "run_sequence.h"

#include "common/console.h"
#include "disc/alternate_toc.h"
#include "disc/aspi.h"
#include "output/track_dump.h"
#include "win32/win32.h"


int ChooseWayToDrive() {
  if (UseAlternateMethod) {
    if ((GetVersion() & 0x80000000u) != 0) {
      Print("You cannot dump the cue sheet using the alternate method if you are running\r\n");
      Print("Windows 95,98, or ME.  It is only supported under NT,2000, and XP.\r\n");
      return 1;
    }
    if (ChooseCdDrive() != 0) {
      Print("Could not initialize DEVICEIO system.  You'll have to try ASPI instead...\r\n");
      return 1;
    }
    return 0;
  }
  if (ChooseAspiDevice() != 0) {
    Print("Could not initialize ASPI...aborting\r\n");
    return 1;
  }
  return 0;
}

bool WalkTracks(const RunOptions& options, TrackPlan* plan) {
  bool whole = true;
  const Mp3Settings settings{options.Mono ? 1 : 0, options.BitrateKbps, options.ResampleHz, options.Quality};
  for (PlannedTrack& track : plan->Tracks) {
    if (track.Kind == TrackKind::Data && options.DumpData) {
      whole = DumpDataTrack(&track) == 0 && whole;
    } else if (track.Kind == TrackKind::Audio && options.DumpAudio) {
      whole = EncodeAudioTrack(&track, settings) == 0 && whole;
    }
  }
  return whole;
}
