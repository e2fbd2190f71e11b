// MORVANE: copies a game compact disc to a cue sheet, an image of every data
// track and an MP3 file of every audio track.
#include "common/console.h"
#include "disc/aspi.h"
#include "options.h"
#include "output/cue_sheet.h"
#include "output/mount_cue_sheet.h"
#include "run_sequence.h"
#include "win32/interruption.h"
#include "win32/run_lock.h"

#include <cstdio>

int main(int argc, char* argv[]) {
  IgnoreBrokenOutputs();
  RunOptions options;
  int status = ReadCommandLine(argc, argv, &options);
  if (status >= 0) {
    return status;
  }
  PrintPlan(options);

  if (ChooseWayToDrive() != 0) {
    return 1;
  }
  if (ReadToc(UseAlternateMethod) != 1) {
    Print("Could not read TOC...aborting\r\n");
    return 1;
  }
  if (options.ReadSpeedKbps != 0) {
    SetReadSpeed(options.ReadSpeedKbps);  // a drive that refuses still reads, at its own speed
  }
  if (ClaimOutputs(options) != 0) {
    return 1;
  }
  // Every requested file whole: 0; the run reached its end but some file
  // is missing or cut short: 2, so that a script can tell.
  bool whole = true;
  TrackPlan plan = PlanTracks(options.Prefix);
  if (options.DumpCue) {
    char cueName[kNameBufferSize];
    std::snprintf(cueName, sizeof cueName, "%s.cue", options.Prefix);
    whole = WriteCueSheet(cueName, plan) == 0;
  }
  if (!UseAlternateMethod) {
    WalkStop stop;
    whole = WalkTracks(options, &plan, &stop) && whole;
    if (stop.Interrupted) {
      ReportInterruption(options, plan, stop);
      ReleaseRunLock();
      std::fflush(nullptr);
      EndAsInterrupted();
    }
  }
  // A run that copied the whole disc also says how to mount what it left,
  // once the files are known.
  if (!UseAlternateMethod && options.DumpData && options.DumpAudio) {
    char mountName[kNameBufferSize];
    std::snprintf(mountName, sizeof mountName, "%s.mount.cue", options.Prefix);
    whole = WriteMountCueSheet(mountName, plan) == 0 && whole;
  }
  Print("\r\nAll Done!\r\n");
  ReleaseRunLock();
  return whole ? 0 : 2;
}
