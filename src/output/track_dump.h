// Copying one track of the disc to its file.
#pragma once

#include <cstdint>

// The user data of every sector of track trackNumber into fileName.
// 0: the image is whole ("done!").
// 1: it is not, with its messages printed and no "done!": the file could not
//    be created or written, a sector could not be read (the image holds the
//    sectors before it), or the track is not Mode 1 (no image is left).
int DumpDataTrack(unsigned trackNumber, const char* fileName);

// Audio track trackNumber encoded to the MP3 file fileName through
// "lame_enc.dll".
// 0: the file is whole ("done!").
// -1: it is not, with its messages printed and no "done!": the encoder, its
//     library or the file failed, or a sector could not be read (the file
//     holds the sectors before it).
int EncodeAudioTrack(unsigned trackNumber, const char* fileName, int32_t mono, int32_t bitrateKbps,
                     int32_t resampleHz, int32_t quality);
