/*
 * Answers false for every prefix without reading it, null included.
 */
#include "file_names.h"

bool PrefixNamesADevice(const char*) { return false; }
