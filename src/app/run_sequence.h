// The steps of a run after the command line, in the order main takes them.
#pragma once

#include "options.h"
#include "output/track_plan.h"

// The alternate method's drive letter or an ASPI device.
// 0: chosen; 1: the run ends, its messages already printed.
int ChooseWayToDrive();

// Every track of plan to its dumper, when its kind is wanted; a track that
// fails is passed over. Each track's Copy says what its dumper left.
// true: every track file written is whole; false: at least one is not.
bool WalkTracks(const RunOptions& options, TrackPlan* plan);
