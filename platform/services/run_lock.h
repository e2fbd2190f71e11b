// One run per prefix and folder: a second run that would write the same
// files while the first is still at it is refused before it writes any.
//
// The lock is a small file in the outputs' folder, ".morvane-HASH.lock",
// HASH being 16 hexadecimal digits of the prefix folded to lower case (a
// folder that ignores case holds Kelpa's files where kelpa's are). Its name
// never grows with the prefix, so a prefix that leaves room for its own
// file names leaves room for the lock. The system lock on it (flock,
// share mode on Windows) goes away with the process, so a run that crashed
// never stands in the way of the next; the file itself goes at the end of
// a run that ends by itself or by an interruption.
//
// One implementation per system: run_lock_posix.cpp, run_lock_win32.cpp.
#pragma once

#include <string>

enum class RunLockState {
  Held,         // this run has the prefix to itself
  Busy,         // another run holds it
  Unavailable,  // no lock can be made here (a read-only folder, ...): the
                // outputs will fail, or not, on their own
};

// Takes the lock of prefix (which may begin with a folder part, "C:" on
// Windows) for the rest of the run.
RunLockState TakeRunLock(const char* prefix);

// Lets go of the lock and removes its file; nothing when none is held.
void ReleaseRunLock();

// The lock file's name for prefix.
std::string RunLockName(const char* prefix);
