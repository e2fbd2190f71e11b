// What the program asks a drive beyond the table and its sectors, for a rip
// that proves itself: who the drive is (INQUIRY), whether it reports C2
// error pointers (MODE SENSE, the CD capabilities page), and audio sectors
// read with those pointers.
#pragma once

#include "aspi.h"
#include "request_outcome.h"
#include "scsi_commands.h"

#include <cstdint>
#include <string>

struct DriveIdentity {
  bool Answered = false;  // INQUIRY answered; else the fields are empty
  std::string Vendor;     // bytes 8-15, 16-31, 32-35, trailing spaces dropped
  std::string Product;
  std::string Revision;
};

// INQUIRY of the drive.
DriveIdentity InquireDrive(const AspiDrive& drive);

// Whether the drive says it reports C2 error pointers: MODE SENSE (10) of the
// CD capabilities and mechanical status page (2Ah), byte 5 bit 4. false
// when the page cannot be read or is not that page.
bool DriveReportsC2(const AspiDrive& drive);

constexpr size_t kC2BitsBytes = scsi::kC2BitsSize;

// One audio sector at lba with its C2 error bits: the 2352 bytes into
// sector, the 294 bytes of bits (one for each byte of the sector, the first
// byte's in bit 7 of the first) into c2. true: read; false: refused, and
// outcome says why.
bool ReadAudioWithC2(const AspiDrive& drive, int32_t lba, uint8_t* sector, uint8_t* c2, RequestOutcome* outcome);

// Any of the 294 bytes' bits set.
bool AnyC2Bit(const uint8_t* c2);
