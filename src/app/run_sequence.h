// The steps of a run after the command line, in the order main takes them.
#pragma once

#include "options.h"

// The alternate method's drive letter or an ASPI device.
// 0: chosen; 1: the run ends, its messages already printed.
int ChooseWayToDrive();

// Every track from FirstTrack to LastTrack to its dumper, when its kind is
// wanted; a track that fails is passed over.
// true: every track file written is whole; false: at least one is not.
bool WalkTracks(const RunOptions& options);
