/*
 * Settles an output that did not become whole: KeepPartial tries to keep it, and its error code
 * picks one of three lines, NameIsHeld telling a taken .part name from other failures.
 */
#include "output/unfinished_file.h"

#include "common/console.h"
#include "common/failure_reasons.h"

#include <cerrno>

namespace {

// The reasons that are about what holds the name, not about the writing.
bool NameIsHeld(int error) {
  return error == EBUSY || error == kOutputNameIsFolder || error == kOutputNameIsFifo || error == kOutputNameIsSocket ||
         error == kOutputNameIsDevice;
}

}  // namespace

void KeepUnfinished(OutputFile* out, const char* name, bool quiet, std::string* fileLeft) {
  // Asked before KeepPartial, since out is released by the time the line is built.
  bool earlier = OutputReplacesAFile(out);
  std::string kept;
  int error = KeepPartial(out, &kept);
  *fileLeft = kept;
  // The path is already in *fileLeft, so a quiet caller still gets it.
  if (quiet) {
    return;
  }
  std::string line;
  if (error == 0) {
    line = kept + ": kept, not whole";
  } else if (NameIsHeld(error)) {
    line = std::string(name) + ".part: " + FileReasonWords(error) + "; nothing of " + name + " kept";
  } else {
    line = std::string(name) + ": nothing of it kept (" + FileReasonWords(error) + ")";
  }
  if (earlier) {
    line += std::string("; the earlier ") + name + " is left as it was";
  }
  PrintError("%s\r\n", line.c_str());
}
