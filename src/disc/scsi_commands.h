// The command bytes of the two SCSI multimedia commands the program sends.
// Numbers inside a command are most significant byte first, as SCSI has them.
#pragma once

#include "scsi/mmc.h"

#include <cstdint>

constexpr uint8_t kReadTocCommandLength = scsi::kReadTocLength;
constexpr uint8_t kReadCdCommandLength = scsi::kReadCdLength;

// READ TOC, format 0 with addresses as LBAs, from the first track on,
// asking for at most allocationLength bytes. Sets all kReadTocCommandLength
// bytes of cdb.
void BuildReadTocCommand(uint8_t* cdb, uint16_t allocationLength);

// READ CD of the one sector at lba. The data form asks for the 2048 bytes
// of user data of a Mode 1 sector, the audio form for the whole 2352 bytes
// of a CD-DA sector.
// Sets all kReadCdCommandLength bytes of cdb.
void BuildReadCdCommand(uint8_t* cdb, int32_t lba, bool dataForm);
