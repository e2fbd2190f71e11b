// Everything a track's log entry proves it by, taken from its sectors as
// they are copied, in order: the CRC-32 of the bytes written (the "Copy
// CRC"), AccurateRip v1 and v2 of an audio track, and the SHA-1 of a data
// track's 2352-byte raw sectors, the digest redump.org lists.
#pragma once

#include "proof/accuraterip.h"
#include "proof/sha1.h"

#include <cstdint>
#include <string>

enum class CopiedForm {
  UserData,  // 2048 bytes of a Mode 1 sector: its raw sector is rebuilt for the SHA-1
  // 2048 bytes of an XA Mode 2 Form 1 sector: no SHA-1, since its raw sector
  // holds a subheader (file, channel, submode) that the user data do not.
  XaUserData,
  RawData,  // the 2352 bytes of a data sector as the drive returned them
  Audio,    // 2352 bytes of audio, the samples as on the disc
};

struct TrackChecksums {
  CopiedForm Form = CopiedForm::Audio;
  int32_t NextLba = 0;  // the sector the next bytes are, for a rebuilt header
  uint32_t Crc = 0;
  Sha1 Sha;
  AccurateRipSum Ar;
};

// The checksums of a track whose first sector is firstLba, copied in form.
// accurateRipFirst, accurateRipLast: the track is the disc's first track,
// or its last audio track, for AccurateRip's rules (audio only).
TrackChecksums BeginTrackChecksums(CopiedForm form, int32_t firstLba, bool accurateRipFirst = false,
                                   bool accurateRipLast = false);

// Takes the next sector as written to the file: 2048 bytes for UserData,
// 2352 otherwise.
void AddCopiedSector(TrackChecksums* sums, const uint8_t* sector);

struct TrackChecksumValues {
  uint32_t CopyCrc = 0;
  bool Audio = false;  // AccurateRip given, else the SHA-1
  AccurateRipResult AccurateRip = {0, 0};
  std::string RawSha1;  // data: 40 hex digits; empty for XaUserData
};

TrackChecksumValues FinishTrackChecksums(const TrackChecksums& sums);
