/*
 * Closes the account of a failed output: KeepPartial sets it aside, then one line says what is
 * left.
 */
#include "output/unfinished_file.h"

#include "common/console.h"
#include "common/failure_reasons.h"

void KeepUnfinished(OutputFile* out, const char* name, bool quiet, std::string* fileLeft) {
  // Asked before KeepPartial, which releases out and so ends what can be asked of it.
  bool earlier = OutputReplacesAFile(out);
  std::string kept;
  int error = KeepPartial(out, &kept);
  *fileLeft = kept;
  if (quiet) {
    return;
  }
  std::string line = error == 0 ? kept + ": kept, not whole"
                                : std::string(name) + ": nothing of it kept (" + FileReasonWords(error) + ")";
  if (earlier) {
    line += std::string("; the earlier ") + name + " is left as it was";
  }
  PrintError("%s\r\n", line.c_str());
}
