// The way to the drive through the ASPI for Win32 manager: choosing a CD-ROM
// device, and the READ TOC and READ CD requests sent to it.
#pragma once

#include "aspi/aspi_records.h"
#include "device_scan.h"
#include "request_outcome.h"

#include <cstdint>

// The device every request of the run goes to.
extern CdDevice SelectedDevice;

// Loads the manager, scans for CD-ROM devices, lists them and takes the
// user's choice when there are several.
// 0: SelectedDevice is set. 1: failure, its messages already printed.
int ChooseAspiDevice();

// The table of contents into DiscToc. 1: success; any other value: failure.
// With useAlternateMethod it hands over to ReadTocDeviceIo and returns its
// result. Otherwise the READ TOC status, after a line on standard error
// naming the device and the drive's reason ("no disc in the drive" ...), or
// SS_ERR when the drive answered with a table that CheckTocBounds or
// CheckTocEntries refuses (its message printed).
int ReadToc(bool useAlternateMethod);

// SET CD SPEED through ASPI, readKbps kB/s (0xFFFF: the drive's fastest).
// true when the drive took it; false after one line on standard error
// naming the device and why, since a drive that keeps its own speed still
// reads.
bool SetReadSpeed(uint16_t readKbps);

// Both requests below wait for the manager however it completes them, and
// return without sending (SS_ERR) when no event can be created for one.

// READ TOC through ASPI. The request's SRB_Status: 1 (SS_COMP) on success.
// outcome, when given, receives the sense and status bytes beside it.
int ReadTocAspi(RequestOutcome* outcome = nullptr);

// One sector into buffer: 2048 bytes of user data of a Mode 1 sector when
// dataForm is nonzero, the whole 2352 bytes of an audio sector when it is 0;
// the drive refuses a sector of another kind (ILLEGAL REQUEST 64/00). The
// request's SRB_Status: 1 on success, when buffer holds the sector. The copy
// into buffer is made whatever the status. outcome, when given, receives the
// sense and status bytes that say why a read failed.
int ReadSector(void* buffer, int32_t lba, int32_t dataForm, RequestOutcome* outcome = nullptr);
