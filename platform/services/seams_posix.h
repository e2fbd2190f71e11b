// The places where a test may stand in for the system under the services:
// to count its calls, to make them fail as a failing disk would, or to act
// at a moment that another process could otherwise only hit by chance. In
// a shipped program each keeps its default: the system's own call, or
// nothing.
#pragma once

namespace services_seams {

// Flushes an output's bytes to the disk before it takes its name: fsync(2).
extern int (*flushToDisk)(int fd);

// Called by TakeRunLock between opening the lock file and locking it, with
// the lock file's path: the moment the run before may remove the file, or
// another run put a new one in its place. nullptr: nothing.
extern void (*lockFileOpened)(const char* path);

}  // namespace services_seams
