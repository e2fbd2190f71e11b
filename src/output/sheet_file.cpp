#include "output/sheet_file.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "output/unfinished_file.h"
#include "services/output_file.h"

#include <cerrno>
#include <cstdio>

bool WriteSheetFile(const char* fileName, const std::string& text) {
  return WriteTextFile("cue sheet", fileName, text);
}

bool WriteTextFile(const char* what, const char* fileName, const std::string& text) {
  Print("Creating %s %s...", what, fileName);
  OutputFile* out = BeginOutput(fileName);
  if (out == nullptr) {
    int error = errno;
    Print("Could not open %s for writing\r\n", fileName);
    PrintFileReason(fileName, error);
    return false;
  }
  // The first error is the one to report: the close that follows a failed
  // write may give another.
  int error = 0;
  if (std::fwrite(text.data(), 1, text.size(), OutputStream(out)) != text.size()) {
    error = errno != 0 ? errno : EIO;
  }
  if (error == 0) {
    error = CommitOutput(out);
  }
  if (error != 0) {
    Print("Could not write %s\r\n", fileName);
    PrintFileReason(fileName, error);
    std::string left;
    KeepUnfinished(out, fileName, false, &left);
    return false;
  }
  Print("done!\r\n");
  return true;
}
