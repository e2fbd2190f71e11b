// Finding the CD-ROM devices that the ASPI manager knows.
#pragma once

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

// Asks every host adapter, target and LUN (0-7 each) for its device type and
// appends the CD-ROM devices to CdDeviceTable from its current count, up to
// five; the scan stops at the fifth. Needs SendASPI32Command.
void ScanCdDevices();

// The device type at an address (0-255), or -1 when it gave no usable answer.
// A query that the manager leaves pending is waited for up to QueryBound;
// past that it is aborted and left to the manager, and one line on standard
// error says that the address was left out.
int32_t QueryDeviceType(uint32_t hostAdapter, uint32_t target, uint32_t lun);
