// The cue sheet PREFIX.cue: three lines per track of the disc.
#pragma once

#include "output/track_plan.h"

// Writes cueFileName, listing every track of plan with its file name; it
// appears under that name only when whole.
// true: written, on the disk and named; false: it could not be started, written or
// named (the message says which, no "done!"; what was written is kept as
// cueFileName.part, and an earlier cueFileName is left as it was).
bool WriteCueSheet(const char* cueFileName, const TrackPlan& plan);
