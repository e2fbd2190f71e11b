/*
 * Hands a log's text to the output-file services, either as a finished file or, after an
 * interruption, straight to a partial one.
 */
#include "proof/log_file.h"

#include "output/sheet_file.h"
#include "services/output_file.h"

#include <cstdio>

bool WriteLogFile(const char* fileName, const std::string& text) { return WriteTextFile("log", fileName, text); }

void KeepInterruptedLog(const char* fileName, const std::string& text) {
  OutputFile* out = BeginOutput(fileName);
  if (out == nullptr) {
    return;
  }
  std::fwrite(text.data(), 1, text.size(), OutputStream(out));
  std::string kept;
  KeepPartial(out, &kept);
}
