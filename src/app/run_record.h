// The log of a run (PREFIX.log), put together at its end from what the run
// learnt: the drive, the table, and what each track's copy left.
#pragma once

#include "disc/drive_queries.h"
#include "disc/toc_sessions.h"
#include "options.h"
#include "output/track_plan.h"
#include "proof/run_log.h"

#include <string>

// What the run learnt of its drive before the tracks.
struct DriveFacts {
  DriveIdentity Identity;
  bool ReportsC2 = false;
  TrackSessions Sessions;
};

// The command line after the program's name, each argument as typed.
std::string CommandLineWords(int argc, char* argv[]);

// The whole log. ending: "complete", or what cut the run short.
RunLog DescribeRun(const RunOptions& options, const std::string& commandLine, const DriveFacts& drive,
                   const DiscTocImage& toc, const TrackPlan& plan, const std::string& ending);
