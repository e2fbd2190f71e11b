// Opening a file the program writes, so that no output ever empties or
// replaces a file that a drive is reading (a disc image, its cue sheet, the
// files the sheet names): the disc-image code holds those open under a
// shared lock, or on Windows with writers shut out.
#pragma once

#include <cstdio>

// name opened for binary writing, created if missing and emptied if present,
// like fopen(name, "wb"). nullptr when it cannot be opened, errno then says
// why: EBUSY when a drive is reading the file (it is left untouched), else
// the system's own reason. A device or FIFO is opened as fopen would.
FILE* OpenOutputFile(const char* name);
