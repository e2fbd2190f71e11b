// The command bytes of the SCSI multimedia commands the program sends.
// Numbers inside a command are most significant byte first, as SCSI has them.
#pragma once

#include "scsi/mmc.h"
#include "sector_reader.h"

#include <cstdint>

constexpr uint8_t kReadTocCommandLength = scsi::kReadTocLength;
constexpr uint8_t kReadCdCommandLength = scsi::kReadCdLength;
constexpr uint8_t kSetCdSpeedCommandLength = 12;

// READ TOC, format 0 with addresses as LBAs, from the first track on,
// asking for at most allocationLength bytes. Sets all kReadTocCommandLength
// bytes of cdb.
void BuildReadTocCommand(uint8_t* cdb, uint16_t allocationLength);

// READ CD of the one sector at lba in form (sector_reader.h): the 2048
// bytes of user data of a Mode 1 or of an XA Mode 2 Form 1 sector, all
// 2352 bytes of a Mode 1 or of a Mode 2 sector of either form, or the
// whole 2352 bytes of a CD-DA sector.
// Sets all kReadCdCommandLength bytes of cdb.
void BuildReadCdCommand(uint8_t* cdb, int32_t lba, SectorForm form);

// SET CD SPEED: reading at readKbps kB/s (0xFFFF: as fast as the drive
// can), the write speed left at the drive's fastest, constant rotation
// left to the drive. Sets all kSetCdSpeedCommandLength bytes of cdb.
void BuildSetCdSpeedCommand(uint8_t* cdb, uint16_t readKbps);
