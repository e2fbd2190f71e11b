/*
 * Keeps the running checksums of one track. BeginTrackChecksums fixes the form, AddCopiedSector
 * takes the sectors one by one in disc order and updates just the sums that form calls for, and
 * FinishTrackChecksums reads the values out without changing the sums.
 */
#include "proof/track_checksums.h"

#include "disc_image/sector.h"
#include "proof/crc32.h"

TrackChecksums BeginTrackChecksums(CopiedForm form, int32_t firstLba, bool accurateRipFirst, bool accurateRipLast) {
  TrackChecksums sums;
  sums.Form = form;
  sums.NextLba = firstLba;
  sums.Ar.FirstTrack = accurateRipFirst;
  sums.Ar.LastTrack = accurateRipLast;
  return sums;
}

void AddCopiedSector(TrackChecksums* sums, const uint8_t* sector) {
  switch (sums->Form) {
    case CopiedForm::UserData: {
      sums->Crc = Crc32(sums->Crc, sector, disc_image::kUserDataSize);
      uint8_t raw[disc_image::kRawSectorSize];
      // The rebuilt header is made from NextLba, so a sector left out or added twice would change
      // the SHA-1 of the ones after it too.
      disc_image::BuildMode1Sector(sums->NextLba, sector, raw);
      Sha1Update(&sums->Sha, raw, sizeof raw);
      break;
    }
    case CopiedForm::XaUserData:
      sums->Crc = Crc32(sums->Crc, sector, disc_image::kUserDataSize);
      break;
    case CopiedForm::RawData:
      sums->Crc = Crc32(sums->Crc, sector, disc_image::kRawSectorSize);
      Sha1Update(&sums->Sha, sector, disc_image::kRawSectorSize);
      break;
    case CopiedForm::Audio:
      sums->Crc = Crc32(sums->Crc, sector, disc_image::kRawSectorSize);
      AccurateRipAddSector(&sums->Ar, sector);
      break;
  }
  // Counted for every form, though only UserData reads it.
  ++sums->NextLba;
}

TrackChecksumValues FinishTrackChecksums(const TrackChecksums& sums) {
  TrackChecksumValues values;
  values.CopyCrc = sums.Crc;
  values.Audio = sums.Form == CopiedForm::Audio;
  if (values.Audio) {
    values.AccurateRip = AccurateRipFinish(sums.Ar);
  } else if (sums.Form != CopiedForm::XaUserData) {
    values.RawSha1 = Sha1Hex(sums.Sha);
  }
  return values;
}
