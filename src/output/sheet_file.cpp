#include "output/sheet_file.h"

#include "common/console.h"
#include "common/failure_reasons.h"
#include "output/unfinished_file.h"
#include "services/output_file.h"

#include <cerrno>
#include <cstdio>

bool WriteSheetFile(const char* fileName, const std::string& text, const char* notWhole) {
  return WriteTextFile("cue sheet", fileName, text, notWhole);
}

bool WriteTextFile(const char* what, const char* fileName, const std::string& text, const char* notWhole) {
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
  if (error == 0 && notWhole != nullptr) {
    // Written, but not the whole text: it is never given the final name.
    Print("%s\r\n", notWhole);
    PrintError("%s: %s\r\n", fileName, notWhole);
    std::string left;
    KeepUnfinished(out, fileName, false, &left);
    return false;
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
