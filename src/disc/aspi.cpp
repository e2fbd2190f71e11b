/*
 * Picks a CD-ROM device behind the ASPI manager and sends it the commands a run needs.
 * ChooseAspiDevice has to succeed first, because it fills in the manager and device that the
 * requests use. Each request then takes the same path: a command block is built in a local array,
 * ExecuteRequest carries it out, and SS_COMP alone counts as success. ReadTocAspi and ReadSector
 * print nothing and leave the outcome to their caller, while ReadTocFromDevice and SetReadSpeed
 * put it into words on standard error.
 */
#include "aspi.h"

#include "aspi_transport.h"
#include "common/console.h"
#include "drive_prompt.h"
#include "scsi_commands.h"
#include "system_drives/drive_hint.h"

#include <cstdio>
#include <cstring>

namespace {
// Must not be smaller than kRawSectorSize: ExecuteRequest copies that many bytes out of the buffer
// and, once the request has ended, back into it.
constexpr size_t kReceiveBufferSize = 4000;
}  // namespace

bool ChooseAspiDevice(AspiDrive* drive) {
  if (!InitAspi(&drive->Manager)) {
    Print("ASPI error - aborting\r\n");
    return false;
  }
  CdDeviceList CdDeviceTable;
  ScanCdDevices(drive->Manager, &CdDeviceTable);
  if (CdDeviceTable.Count == 0) {
    Print("Could not locate any CD-ROM drives.  Perhaps ASPI is not installed correctly.\r\n");
    PrintError("%s\r\n", NoDriveHint(DriveWay::kAspi));
    return false;
  }

  // Counts from 1, as the printed list does. A single device is taken without a prompt and ends up
  // as Devices[0].
  unsigned choice = 1;
  if (CdDeviceTable.Count > 1) {
    for (uint32_t i = 0; i < CdDeviceTable.Count; ++i) {
      const CdDevice& entry = CdDeviceTable.Devices[i];
      Print("%u : Host Adaptor-%u, Target-%u, Lun-%u\r\n", static_cast<unsigned>(i + 1),
            static_cast<unsigned>(entry.HostAdapter), static_cast<unsigned>(entry.Target),
            static_cast<unsigned>(entry.Lun));
    }
    const CdDevice& first = CdDeviceTable.Devices[0];
    char firstDrive[64];
    std::snprintf(firstDrive, sizeof firstDrive, "Host Adaptor-%u, Target-%u, Lun-%u",
                  static_cast<unsigned>(first.HostAdapter), static_cast<unsigned>(first.Target),
                  static_cast<unsigned>(first.Lun));
    choice = PromptForDrive(CdDeviceTable.Count, firstDrive);
  }
  drive->SelectedDevice = CdDeviceTable.Devices[choice - 1];
  return true;
}

bool ReadTocAspi(const AspiDrive& drive, DiscTocImage* toc, RequestOutcome* outcome) {
  uint8_t cdb[kReadTocCommandLength];
  BuildReadTocCommand(cdb, static_cast<uint16_t>(kDiscTocSize));
  // ExecuteRequest starts from a copy of these bytes, so whatever the drive does not fill in of a
  // short table reads as zero, not as leftovers.
  std::memset(toc, 0, sizeof *toc);
  return ExecuteRequest(drive.Manager, drive.SelectedDevice, cdb, sizeof cdb, reinterpret_cast<uint8_t*>(toc),
                        sizeof *toc, outcome) == SS_COMP;
}

bool ReadTocFromDevice(const AspiDrive& drive, DiscTocImage* toc) {
  RequestOutcome outcome;
  if (!ReadTocAspi(drive, toc, &outcome)) {
    const CdDevice& device = drive.SelectedDevice;
    PrintError("Host Adaptor-%u, Target-%u, Lun-%u: %s\r\n", static_cast<unsigned>(device.HostAdapter),
               static_cast<unsigned>(device.Target), static_cast<unsigned>(device.Lun),
               DescribeOutcome(outcome).c_str());
    return false;
  }
  // The entries are looked at only once the bounds have passed. Unlike ReadTocDeviceIo, nothing is
  // converted here: the starts stay as the device gave them.
  return CheckTocBounds(*toc) && CheckTocEntries(*toc);
}

bool SetReadSpeed(const AspiDrive& drive, uint16_t readKbps) {
  uint8_t cdb[kSetCdSpeedCommandLength];
  BuildSetCdSpeedCommand(cdb, readKbps);
  RequestOutcome outcome;
  const CdDevice& device = drive.SelectedDevice;
  // This command carries no data, and with length 0 ExecuteRequest never touches the null buffer.
  if (ExecuteRequest(drive.Manager, device, cdb, sizeof cdb, nullptr, 0, &outcome) == SS_COMP) {
    return true;
  }
  PrintError("Host Adaptor-%u, Target-%u, Lun-%u: the read speed was not set: %s\r\n",
             static_cast<unsigned>(device.HostAdapter), static_cast<unsigned>(device.Target),
             static_cast<unsigned>(device.Lun), DescribeOutcome(outcome).c_str());
  return false;
}

bool AspiDrive::ReadSector(int32_t lba, SectorForm form, unsigned char* sector, RequestOutcome* outcome) {
  uint8_t cdb[kReadCdCommandLength];
  BuildReadCdCommand(cdb, lba, form);
  // Not cleared: after a failure the caller's copy means nothing anyway.
  uint8_t received[kReceiveBufferSize];
  // The request has room for a raw sector whatever the form, but only SectorSize(form) bytes reach
  // the caller, so sector needs no more room than that. The copy is made after a failure too, so a
  // caller must not keep an earlier good read in sector.
  uint8_t status = ExecuteRequest(Manager, SelectedDevice, cdb, sizeof cdb, received, kRawSectorSize, outcome);
  std::memcpy(sector, received, SectorSize(form));
  return status == SS_COMP;
}
