// What becomes of an output that did not become whole.
#pragma once

#include "services/output_file.h"

#include <string>

// Keeps out, the file that was to be name, as name plus ".part" and prints
// its line on standard error, after the lines that said what failed:
//   "NAME.part: kept, not whole";
//   "NAME.part: REASON; nothing of NAME kept" when something that may not be
//     replaced holds the .part name (a folder, a FIFO, a socket, a device,
//     a file the run reads), which is left as it is;
//   "NAME: nothing of it kept (REASON)" when the file could not be kept for
//     another reason (its folder is gone);
// each followed by "; the earlier NAME is left as it was" when a file had
// that name. quiet: no line (an interruption names the file in a line of
// its own). *fileLeft: the path kept, or empty. out is released.
void KeepUnfinished(OutputFile* out, const char* name, bool quiet, std::string* fileLeft);
