/*
 * Passes prefix on unchecked, so IsWindowsDevicePrefix's preconditions apply here too.
 */
#include "file_names.h"

bool PrefixNamesADevice(const char* prefix) { return IsWindowsDevicePrefix(prefix); }
