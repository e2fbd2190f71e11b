/*
 * Gives the two replaceable calls their defaults: the real fsync, and no hook.
 */
#include "seams_posix.h"

#include <unistd.h>

namespace services_seams {

int (*flushToDisk)(int fd) = ::fsync;
void (*lockFileOpened)(const char* path) = nullptr;

}  // namespace services_seams
