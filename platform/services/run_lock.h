// One run per prefix and folder: a second run that would write the same
// files while the first is still at it is refused before it writes any.
//
// The lock is a small file in the outputs' folder, ".morvane-HASH.lock",
// HASH being 16 hexadecimal digits of the prefix case folded as Unicode
// folds it (a folder that ignores case holds Ärger's files where ärger's
// are). Its name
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
  Unavailable,  // no lock can be had here (a read-only folder, a lock file
                // that cannot be opened): the run cannot know it is alone
};

// Takes the lock of prefix (which may begin with a folder part, "C:" on
// Windows) for the rest of the run. Unavailable: *reason says why, in the
// system's words, naming the lock file.
RunLockState TakeRunLock(const char* prefix, std::string* reason);

// Lets go of the lock and removes its file; nothing when none is held.
void ReleaseRunLock();

// The lock file's name for prefix.
std::string RunLockName(const char* prefix);

// The code points of a file name as the system spells them: UTF-8 on POSIX
// (a byte that is no part of UTF-8 is 0x110000 plus the byte), the ANSI
// code page on Windows. One per system.
std::u32string NameCodePoints(const std::string& name);
