// Temporary folders of the tests: every one under $TMPDIR (or /tmp) named
// morvane-test-TAG-XXXXXX, so that a leftover is easy to tell, and each one
// removed when what made it has passed. A folder that belongs to a failed
// test stays, and the failure names it.
#pragma once

#include <string>

// A fresh empty folder that lives as long as what is running when it is
// made: the test (removed at its end), else the test suite being set up
// (removed at the suite's end), else the whole test program. Kept, and
// named on standard output, when that test, suite or program fails.
std::string MakeTempDir(const std::string& tag);

// A fresh empty folder for the rest of the test program, for what several
// tests share (a cached disc, a file standard input is read from). Removed
// at the program's end when every test passed.
std::string MakeLastingTempDir(const std::string& tag);

// Removes path and everything under it, write-protected folders too, never
// following a symbolic link or crossing into a mount. true when it is gone.
bool RemoveTree(const std::string& path);
