// The way to the drive through the ASPI for Win32 manager: loading it,
// choosing a CD-ROM device, and the READ TOC and READ CD requests.
#pragma once

#include "aspi/aspi_records.h"

#include <cstdint>

struct CdDevice {
  uint32_t HostAdapter;
  uint32_t Target;
  uint32_t Lun;
};

constexpr unsigned kMaxCdDevices = 5;

struct CdDeviceList {
  CdDevice Devices[kMaxCdDevices];
  uint32_t Count;
};

extern CdDeviceList CdDeviceTable;
extern CdDevice SelectedDevice;

// The manager's entry points, set by InitAspi (found or not) and kept for
// the rest of the process.
extern GetASPI32SupportInfoProc GetASPI32SupportInfo;
extern SendASPI32CommandProc SendASPI32Command;

// Loads "WNASPI32.DLL" and tests the manager. 0: ready, 1: failure (printed).
uint8_t InitAspi();

// Asks every host adapter, target and LUN (0-7 each) for its device type and
// appends the CD-ROM devices to CdDeviceTable, up to five.
void ScanCdDevices();

// The device type at an address (0-255), or -1 when it gave no usable answer.
int32_t QueryDeviceType(uint32_t hostAdapter, uint32_t target, uint32_t lun);

// 0: SelectedDevice is set. 1: failure, its messages already printed.
int ChooseAspiDevice();

// The table of contents into DiscToc. 1: success; any other value: failure.
// With UseAlternateMethod it hands over to ReadTocDeviceIo and returns its
// result. Otherwise the READ TOC status, or SS_ERR when the drive answered
// with a table that CheckTocBounds refuses (its message printed).
int ReadToc();

// Both requests below wait for the manager however it completes them, and
// return without sending (SS_ERR) when no event can be created for one.

// READ TOC through ASPI. The request's SRB_Status: 1 (SS_COMP) on success.
int ReadTocAspi();

// One sector into buffer: 2048 bytes of user data when dataForm is nonzero,
// the whole 2352-byte sector when it is 0. The request's SRB_Status: 1 on
// success, when buffer holds the sector. The copy into buffer is made
// whatever the status.
int ReadSector(void* buffer, int32_t lba, int32_t dataForm);
