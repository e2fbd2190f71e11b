// The cue sheet PREFIX.cue: three lines per track of the disc.
#pragma once

#include "output/track_plan.h"

// Writes cueFileName, listing every track of plan with its file name.
// 0: written and closed; 1: it could not be opened, written or closed
// (the message says which; no "done!" then).
int WriteCueSheet(const char* cueFileName, const TrackPlan& plan);
