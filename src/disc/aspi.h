// The way to the drive through the ASPI for Win32 manager: choosing a CD-ROM
// device, and the READ TOC and READ CD requests sent to it.
#pragma once

#include "aspi_library.h"
#include "device_scan.h"
#include "disc_toc.h"
#include "request_outcome.h"
#include "sector_reader.h"

#include <cstdint>

// The device every request of a run goes to, and the manager that carries
// them. Its sector reads are READ CD requests of one sector each, waited
// for however the manager completes them; a read for which no event can be
// made is not sent (outcome.sent false).
struct AspiDrive : SectorReader {
  AspiManager Manager;
  CdDevice SelectedDevice;

  bool ReadSector(int32_t lba, SectorForm form, unsigned char* sector, RequestOutcome* outcome) override;
};

// Loads the manager, scans for CD-ROM devices, lists them and takes the
// user's choice when there are several.
// true: *drive holds the manager and the chosen device. false: failure,
// its messages already printed.
bool ChooseAspiDevice(AspiDrive* drive);

// READ TOC through ASPI into *toc, cleared first; like a sector read, not
// sent when no event can be made for it.
// true: the device answered (the table is not checked here). false: it did
// not; outcome, when given, says why.
bool ReadTocAspi(const AspiDrive& drive, DiscTocImage* toc, RequestOutcome* outcome = nullptr);

// ReadTocAspi, then the table checked.
// true: *toc holds a table that CheckTocBounds and CheckTocEntries pass.
// false: the request failed, after a line on standard error naming the
// device and the drive's reason ("no disc in the drive" ...), or the table
// was refused (its message printed).
bool ReadTocFromDevice(const AspiDrive& drive, DiscTocImage* toc);

// SET CD SPEED through ASPI, readKbps kB/s (0xFFFF: the drive's fastest).
// true when the drive took it; false after one line on standard error
// naming the device and why, since a drive that keeps its own speed still
// reads.
bool SetReadSpeed(const AspiDrive& drive, uint16_t readKbps);
