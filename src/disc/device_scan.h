// Finding the CD-ROM devices that the ASPI manager knows.
#pragma once

#include "aspi_library.h"

#include <cstdint>

struct CdDevice {
  uint32_t HostAdapter = 0;
  uint32_t Target = 0;
  uint32_t Lun = 0;
};

constexpr unsigned kMaxCdDevices = 5;

struct CdDeviceList {
  CdDevice Devices[kMaxCdDevices];
  uint32_t Count = 0;
};

// Asks every host adapter, target and LUN (0-7 each) of manager for its
// device type and appends the CD-ROM devices to *table from its current
// count, up to five; the scan stops at the fifth.
void ScanCdDevices(const AspiManager& manager, CdDeviceList* table);

// The device type at an address (0-255), or -1 when it gave no usable answer.
// A query that the manager leaves pending is waited for up to QueryBound;
// past that it is aborted and left to the manager, and one line on standard
// error says that the address was left out.
int32_t QueryDeviceType(const AspiManager& manager, uint32_t hostAdapter, uint32_t target, uint32_t lun);
