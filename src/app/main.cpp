// MORVANE: copies a game compact disc to a cue sheet, an image of every data
// track and an MP3 file of every audio track.
#include "common/console.h"
#include "disc/chosen_drive.h"
#include "options.h"
#include "output/cue_sheet.h"
#include "output/mount_cue_sheet.h"
#include "run_sequence.h"
#include "services/interruption.h"
#include "services/run_lock.h"

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
  IgnoreBrokenOutputs();
  RunOptions options;
  if (!ReadCommandLine(argc, argv, &options)) {
    return 1;
  }
  PrintPlan(options);

  ChosenDrive drive;
  if (!ChooseWayToDrive(options, &drive)) {
    return 1;
  }
  DiscTocImage DiscToc = {};
  if (!ReadToc(options.UseAlternateMethod, drive, &DiscToc)) {
    Print("Could not read TOC...aborting\r\n");
    return 1;
  }
  if (options.ReadSpeedKbps != 0) {
    SetReadSpeed(drive.Aspi, options.ReadSpeedKbps);  // a drive that refuses still reads, at its own speed
  }
  if (!ClaimOutputs(options)) {
    return 1;
  }
  DriveFacts facts;
  if (CopiesTracks(options)) {
    facts = LearnDrive(drive.Aspi);
  }
  ProvingReader reader(drive.Aspi, AudioReadsOf(drive.Aspi), ProofSettingsFor(options, DiscToc, facts));
  const std::string commandLine = CommandLineWords(argc, argv);
  // Every requested file whole: 0; the run reached its end but some file
  // is missing or cut short: 2, so that a script can tell.
  bool whole = true;
  TrackPlan plan = PlanTracks(DiscToc, options.Prefix, options.Raw, options.Format);
  if (options.DumpCue) {
    char cueName[kNameBufferSize];
    std::snprintf(cueName, sizeof cueName, "%s.cue", options.Prefix);
    whole = WriteCueSheet(cueName, plan);
  }
  if (!options.UseAlternateMethod) {
    WalkStop stop;
    whole = WalkTracks(options, reader, &plan, &stop) && whole;
    if (stop.Interrupted) {
      ReportInterruption(options, plan, stop);
      if (CopiesTracks(options)) {
        WriteRunLog(options, DescribeRun(options, commandLine, facts, DiscToc, plan, InterruptedEnding(stop)), true);
      }
      ReleaseRunLock();
      std::fflush(nullptr);
      EndAsInterrupted();
    }
  }
  // A run that copied the whole disc also says how to mount what it left,
  // once the files are known.
  if (!options.UseAlternateMethod && options.DumpData && options.DumpAudio) {
    char mountName[kNameBufferSize];
    std::snprintf(mountName, sizeof mountName, "%s.mount.cue", options.Prefix);
    whole = WriteMountCueSheet(mountName, plan) && whole;
    char dataFirstName[kNameBufferSize];
    std::snprintf(dataFirstName, sizeof dataFirstName, "%s.data.cue", options.Prefix);
    whole = WriteDataFirstSheet(dataFirstName, mountName, plan) && whole;
  }
  if (CopiesTracks(options)) {
    whole = WriteRunLog(options, DescribeRun(options, commandLine, facts, DiscToc, plan, "complete"), false) && whole;
  }
  Print("\r\nAll Done!\r\n");
  ReleaseRunLock();
  return whole ? 0 : 2;
}
