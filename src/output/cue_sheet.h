// The cue sheet PREFIX.cue: three lines per track of DiscToc.
#pragma once

// Writes cueFileName, naming each track's file from prefix.
// 0: written and closed; 1: it could not be opened, written or closed
// (the message says which; no "done!" then).
int WriteCueSheet(const char* cueFileName, const char* prefix);
