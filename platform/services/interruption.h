// Interruptions of a run: Ctrl-C, a request to end (SIGTERM), a closed
// terminal (SIGHUP); on Windows Ctrl-C, Ctrl-Break and a closed console
// window. The run is one thread: the handler only notes the request, and
// the copy loop and the track walk look at it between sectors, so that the
// file being written can be kept before the process ends.
//
// One implementation per system: interruption_posix.cpp, interruption_win32.cpp.
#pragma once

// A console reader that goes away (a closed pipe) and a file size limit
// must not end the process: the one costs console text, the other is a
// write error with its reason (EFBIG). Called once, at the start.
void IgnoreBrokenOutputs();

// From here on an interruption is noted rather than ending the process at
// once. Before this, nothing is written, and the system's default holds.
void ArmInterruptions();

// true once an interruption has been asked for.
bool InterruptRequested();

// The interruption's name for a message ("SIGINT", "Ctrl-C", ...); "" when
// none was asked for.
const char* InterruptionName();

// Ends the process as the interruption would have ended it by itself (on
// POSIX the signal's default action: status 128 + its number in a shell).
[[noreturn]] void EndAsInterrupted();
