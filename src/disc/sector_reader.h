// Where the copy loop takes a track's sectors from: one sector at a time,
// in one form, with the drive's whole answer beside the bytes. The ASPI
// device (aspi.h) is one; a test builds its own disc behind the same call.
// Whatever comes to sit between the copy and the drive (re-reads, a read
// offset, error pointers) is a reader too, wrapping the one below it.
#pragma once

#include "request_outcome.h"

#include <cstddef>
#include <cstdint>

// What a read asks the drive for.
enum class SectorForm {
  Audio,         // the whole 2352 bytes of a CD-DA sector
  UserData,      // the 2048 bytes of user data of a Mode 1 sector
  RawData,       // the whole 2352 bytes of a Mode 1 sector: sync, header, user data, EDC and ECC
  Form1Data,     // the 2048 bytes of user data of an XA Mode 2 Form 1 sector (at 24 of the raw sector)
  RawMode2Data,  // the whole 2352 bytes of a Mode 2 sector of either form
};

constexpr size_t kRawSectorSize = 2352;
constexpr size_t kUserDataSize = 2048;
// A buffer of this size holds a sector of any form.
constexpr size_t kLargestSectorSize = kRawSectorSize;

// The bytes that a read of form hands over.
constexpr size_t SectorSize(SectorForm form) {
  return form == SectorForm::UserData || form == SectorForm::Form1Data ? kUserDataSize : kRawSectorSize;
}

// The forms of a data track's sectors.
constexpr bool IsDataForm(SectorForm form) { return form != SectorForm::Audio; }

// Where a data sector's 2048 bytes of user data begin in what a read of
// form hands over.
constexpr size_t UserDataOffset(SectorForm form) {
  return form == SectorForm::RawData ? 16 : form == SectorForm::RawMode2Data ? 24 : 0;
}

class SectorReader {
 public:
  virtual ~SectorReader() = default;

  // Reads the sector at lba in form into sector (room for SectorSize(form)
  // bytes). The drive refuses a sector of another kind than form asks for
  // (ILLEGAL REQUEST 64/00) and an address outside the disc (21/00).
  // true: sector holds its bytes. false: it was refused, and sector means
  // nothing. Either way *outcome is the drive's whole answer: the sense
  // data and status bytes that say why a read failed (see
  // request_outcome.h for what they mean).
  virtual bool ReadSector(int32_t lba, SectorForm form, unsigned char* sector, RequestOutcome* outcome) = 0;

  // true when the sector of the last read that returned true holds samples
  // that the drive could not correct however often it was read: a reader
  // that reads a doubtful sector again until two reads agree says so when
  // they never did. A drive's own read never does.
  virtual bool LastReadConcealed() const { return false; }
};
