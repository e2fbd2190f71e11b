// PREFIX.log on the disk: written whole like every other output, with its
// console line in the cue sheets' form.
#pragma once

#include <string>

// Prints "Creating log NAME..." and writes text to fileName, which appears
// under that name only when whole.
// true: whole, "done!" printed. false: not whole (the reason printed, what
// was written kept as NAME.part, an earlier fileName left as it was).
bool WriteLogFile(const char* fileName, const std::string& text);

// The log of a run that an interruption ends: kept as NAME.part at once,
// with nothing printed (the interruption's own line says what stopped).
void KeepInterruptedLog(const char* fileName, const std::string& text);
