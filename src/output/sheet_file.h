// A cue sheet's bytes written as one output file, with its console line.
#pragma once

#include <string>

// Prints "Creating cue sheet NAME..." and writes text to fileName, which
// appears under that name only when whole. notWhole: text is not the whole
// sheet, for that reason, which ends the console line in place of "done!"
// and follows the name on standard error; it is kept as NAME.part.
// true: whole under fileName, and "done!" printed; false: not whole, or it
// could not be begun, written or committed (the message says which, no
// "done!"; what was written is kept as NAME.part, and an earlier fileName is
// left as it was).
bool WriteSheetFile(const char* fileName, const std::string& text, const char* notWhole = nullptr);

// The same for any text the run writes whole: "Creating WHAT NAME...".
bool WriteTextFile(const char* what, const char* fileName, const std::string& text, const char* notWhole = nullptr);
