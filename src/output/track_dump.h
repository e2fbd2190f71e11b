// Copying one track of the disc to its file.
#pragma once

#include <cstdint>

// The user data of every sector of track trackNumber into fileName.
// 0: done, also when a failed read ended the track early.
// 1: the file could not be created or written (printed, no "done!").
int DumpDataTrack(unsigned trackNumber, const char* fileName);

// Audio track trackNumber encoded to the MP3 file fileName through
// "lame_enc.dll". 0: done, also when a failed read ended the track early.
// -1: the encoder, its library or the file failed (printed, no "done!").
int EncodeAudioTrack(unsigned trackNumber, const char* fileName, int32_t mono, int32_t bitrateKbps,
                     int32_t resampleHz, int32_t quality);
