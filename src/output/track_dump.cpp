// Placeholder until the track dumpers land.
#include "track_dump.h"

int DumpDataTrack(int32_t, const char*) { return 1; }
int EncodeAudioTrack(int32_t, const char*, int32_t, int32_t, int32_t, int32_t) { return -1; }
