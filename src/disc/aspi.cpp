#include "aspi.h"

#include "alternate_toc.h"
#include "aspi_library.h"
#include "aspi_transport.h"
#include "common/console.h"
#include "disc_toc.h"
#include "drive_prompt.h"
#include "scsi_commands.h"
#include "win32/drive_hint.h"

#include <cstdio>
#include <cstring>

CdDevice SelectedDevice;

namespace {
constexpr size_t kRawSectorSize = 2352;
constexpr size_t kUserDataSize = 2048;
constexpr size_t kReceiveBufferSize = 4000;
}  // namespace

int ChooseAspiDevice() {
  if (InitAspi() == 1) {
    Print("ASPI error - aborting\r\n");
    return 1;
  }
  CdDeviceTable.Count = 0;
  ScanCdDevices();
  if (CdDeviceTable.Count == 0) {
    Print("Could not locate any CD-ROM drives.  Perhaps ASPI is not installed correctly.\r\n");
    PrintError("%s\r\n", NoDriveHint(DriveWay::kAspi));
    return 1;
  }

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
  SelectedDevice = CdDeviceTable.Devices[choice - 1];
  return 0;
}

int ReadTocAspi(RequestOutcome* outcome) {
  uint8_t cdb[kReadTocCommandLength];
  BuildReadTocCommand(cdb, static_cast<uint16_t>(kDiscTocSize));
  std::memset(&DiscToc, 0, sizeof DiscToc);
  return ExecuteRequest(SelectedDevice, cdb, sizeof cdb, reinterpret_cast<uint8_t*>(&DiscToc), sizeof DiscToc, outcome);
}

int ReadToc(bool useAlternateMethod) {
  if (useAlternateMethod) {
    return ReadTocDeviceIo();
  }
  RequestOutcome outcome;
  int status = ReadTocAspi(&outcome);
  if (status != SS_COMP) {
    PrintError("Host Adaptor-%u, Target-%u, Lun-%u: %s\r\n", static_cast<unsigned>(SelectedDevice.HostAdapter),
               static_cast<unsigned>(SelectedDevice.Target), static_cast<unsigned>(SelectedDevice.Lun),
               DescribeOutcome(outcome).c_str());
    return status;
  }
  if (CheckTocBounds() != 0 || CheckTocEntries() != 0) {
    return SS_ERR;
  }
  return status;
}

bool SetReadSpeed(uint16_t readKbps) {
  uint8_t cdb[kSetCdSpeedCommandLength];
  BuildSetCdSpeedCommand(cdb, readKbps);
  RequestOutcome outcome;
  if (ExecuteRequest(SelectedDevice, cdb, sizeof cdb, nullptr, 0, &outcome) == SS_COMP) {
    return true;
  }
  PrintError("Host Adaptor-%u, Target-%u, Lun-%u: the read speed was not set: %s\r\n",
             static_cast<unsigned>(SelectedDevice.HostAdapter), static_cast<unsigned>(SelectedDevice.Target),
             static_cast<unsigned>(SelectedDevice.Lun), DescribeOutcome(outcome).c_str());
  return false;
}

int ReadSector(void* buffer, int32_t lba, int32_t dataForm, RequestOutcome* outcome) {
  uint8_t cdb[kReadCdCommandLength];
  BuildReadCdCommand(cdb, lba, dataForm != 0);
  // Not cleared: after a failure the caller's copy means nothing anyway.
  uint8_t received[kReceiveBufferSize];
  uint8_t status = ExecuteRequest(SelectedDevice, cdb, sizeof cdb, received, kRawSectorSize, outcome);
  std::memcpy(buffer, received, dataForm != 0 ? kUserDataSize : kRawSectorSize);
  return status;
}
