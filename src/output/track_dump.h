// Copying one track of the disc to its file.
#pragma once

#include "disc/sector_reader.h"
#include "output/track_plan.h"

#include <cstdint>

// The user data of every sector of data track *track, read from reader,
// into its file, which appears under its name only when whole
// (SettleTrackFile). What the file was left holding goes to track->Copy.
// true: the image is whole ("done!").
// false: it is not, with its messages printed and no "done!": the file could not
//    be created or written, a sector could not be read (the image holds
//    2048 zero bytes in its place, and the track's other sectors), the copy
//    stopped early (disc changed, track given up: the image holds the
//    sectors before that), the track yields no sector, or the run was
//    interrupted: what was written is kept as NAME.part, and an earlier file
//    of the name is left as it was. Or the track is not Mode 1, or the table
//    gives it no sector: no file is left.
bool DumpDataTrack(SectorReader& reader, PlannedTrack* track);

// The MP3 settings of a run, as the command line gave them, and the
// format they are written in.
struct Mp3Settings {
  int32_t Mono;
  int32_t BitrateKbps;
  int32_t ResampleHz;
  int32_t Quality;
  AudioFormat Format = AudioFormat::Mp3;
  bool BitrateGiven = false;  // -br was on the command line, not the default
};

// Audio track *track, read from reader, encoded to its file through the
// encoder library of the format ("lame_enc.dll", "vorbis_enc.dll",
// "flac_enc.dll"); the file appears under its name only when whole
// (SettleTrackFile). What the file was left holding goes to track->Copy.
// true: the file is whole ("done!"), its VBR header written.
// false: it is not, with its messages printed and no "done!": the encoder
//     (any of its calls, the header's included), its library or the file
//     failed, a sector could not be read (encoded as
//     silence in its place), the copy stopped early (the file holds the
//     sectors before that), the track yields no sector, or the run was
//     interrupted: what was encoded is kept as NAME.part, and an earlier
//     file of the name is left as it was.
bool EncodeAudioTrack(SectorReader& reader, PlannedTrack* track, const Mp3Settings& settings);

// Track *track, data or audio, read from reader as whole 2352-byte sectors
// (a data sector with its sync, header, EDC and ECC; audio as the disc
// holds it, pre-emphasis and all) into its .bin file, which appears under
// its name only when whole (SettleTrackFile). What the file was left
// holding goes to track->Copy. true and false as for DumpDataTrack; a
// sector that cannot be read is 2352 zero bytes in the file.
bool DumpRawTrack(SectorReader& reader, PlannedTrack* track);
