#include "aspi.h"

#include "alternate_toc.h"
#include "app/options.h"
#include "common/console.h"
#include "disc_toc.h"
#include "win32/win32.h"

#include <cstdio>
#include <cstring>

CdDeviceList CdDeviceTable;
CdDevice SelectedDevice;
GetASPI32SupportInfoProc GetASPI32SupportInfo = nullptr;
SendASPI32CommandProc SendASPI32Command = nullptr;

namespace {

constexpr uint32_t kAddressLimit = 8;  // host adapters, targets and LUNs each run 0-7

constexpr uint8_t kSenseLengthAsked = 14;
constexpr size_t kRawSectorSize = 2352;
constexpr size_t kUserDataSize = 2048;
constexpr size_t kReceiveBufferSize = 4000;

// FARPROC has a type of its own; going through a plain function pointer
// type is the cast that the compiler accepts without a warning.
template <typename Proc>
Proc ProcFrom(FARPROC address) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(address));
}

// SCSI puts the most significant byte first.
void PutBe16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

void PutBe24(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 16);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value);
}

// READ TOC, format 0 in LBA form, from the first track, as much as DiscToc holds.
void BuildReadTocCommand(uint8_t* cdb) {
  cdb[0] = 0x43;
  PutBe16(cdb + 7, static_cast<uint32_t>(kDiscTocSize));
}

// READ CD of one sector. Byte 2 stays 0: no address on a compact disc needs
// bits 24-31.
void BuildReadCdCommand(uint8_t* cdb, int32_t lba, bool dataForm) {
  cdb[0] = 0xBE;
  cdb[1] = dataForm ? 0x08 : 0x00;  // expected sector type: Mode 1, or any
  PutBe24(cdb + 3, static_cast<uint32_t>(lba));
  cdb[8] = 0x01;
  cdb[9] = dataForm ? 0x10 : 0xF8;  // user data alone, or the whole raw sector
}

// Sends one execute request for a data-in command to SelectedDevice and
// waits for it, however the manager completes it. The result is the block's
// SRB_Status; SS_ERR without sending when no event can be made, since a
// request without one could still be running when this returns.
uint8_t ExecuteRequest(const uint8_t* cdb, uint8_t cdbLength, uint8_t* buffer, uint32_t bufferLength) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    return SS_ERR;
  }
  SRB_ExecSCSICmd request;
  std::memset(&request, 0, sizeof request);
  request.SRB_Cmd = SC_EXEC_SCSI_CMD;
  request.SRB_HaId = static_cast<uint8_t>(SelectedDevice.HostAdapter);
  request.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
  request.SRB_Target = static_cast<uint8_t>(SelectedDevice.Target);
  request.SRB_Lun = static_cast<uint8_t>(SelectedDevice.Lun);
  request.SRB_BufLen = bufferLength;
  request.SRB_BufPointer = buffer;
  request.SRB_SenseLen = kSenseLengthAsked;
  request.SRB_CDBLen = cdbLength;
  request.SRB_PostProc = event;
  std::memcpy(request.CDBByte, cdb, cdbLength);

  if (SendASPI32Command(&request) == SS_PENDING) {
    WaitForSingleObject(event, INFINITE);
  }
  CloseHandle(event);
  return request.SRB_Status;
}

}  // namespace

uint8_t InitAspi() {
  HMODULE manager = LoadLibraryA("WNASPI32.DLL");
  if (manager == nullptr) {
    return 1;
  }
  GetASPI32SupportInfo = ProcFrom<GetASPI32SupportInfoProc>(GetProcAddress(manager, "GetASPI32SupportInfo"));
  SendASPI32Command = ProcFrom<SendASPI32CommandProc>(GetProcAddress(manager, "SendASPI32Command"));
  if (GetASPI32SupportInfo == nullptr || SendASPI32Command == nullptr) {
    Print("Could not initialize ASPI layer.  Check your ASPI settings.\r\n");
    return 1;
  }

  // The host adapter count in bits 0-7 is not trusted: the scan asks every
  // adapter whatever it says.
  uint8_t status = static_cast<uint8_t>(GetASPI32SupportInfo() >> 8);
  switch (status) {
    case SS_COMP: {
      // Every request waits on an event of its own; find out now, before
      // any request, whether this system can make them.
      HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      if (event == nullptr) {
        Print("Could not create the event object.\r\n");
        return 1;
      }
      CloseHandle(event);
      return 0;
    }
    case SS_OLD_MANAGER:
      Print("Old ASPI manager.");
      return 1;
    case SS_ILLEGAL_MODE:
      Print("ASPI for Windows does not support real mode.\r\n");
      return 1;
    case SS_NO_ASPI:
      Print("Could not find the ASPI manager.\r\n");
      return 1;
    default:
      Print("Error initializing ASPI.\r\n");
      return 1;
  }
}

int32_t QueryDeviceType(uint32_t hostAdapter, uint32_t target, uint32_t lun) {
  SRB_GDEVBlock query;
  std::memset(&query, 0, sizeof query);
  query.SRB_Cmd = SC_GET_DEV_TYPE;
  query.SRB_HaId = static_cast<uint8_t>(hostAdapter);
  query.SRB_Target = static_cast<uint8_t>(target);
  query.SRB_Lun = static_cast<uint8_t>(lun);
  // A query that the manager left pending is not waited for: the address
  // simply gives no answer.
  if (SendASPI32Command(&query) != SS_COMP) {
    return -1;
  }
  return query.SRB_DeviceType;
}

void ScanCdDevices() {
  for (uint32_t hostAdapter = 0; hostAdapter < kAddressLimit; ++hostAdapter) {
    for (uint32_t target = 0; target < kAddressLimit; ++target) {
      for (uint32_t lun = 0; lun < kAddressLimit; ++lun) {
        if (QueryDeviceType(hostAdapter, target, lun) != DTYPE_CDROM) {
          continue;
        }
        CdDevice& entry = CdDeviceTable.Devices[CdDeviceTable.Count];
        entry.HostAdapter = hostAdapter;
        entry.Target = target;
        entry.Lun = lun;
        if (++CdDeviceTable.Count == kMaxCdDevices) {
          return;
        }
      }
    }
  }
}

int ChooseAspiDevice() {
  if (InitAspi() == 1) {
    Print("ASPI error - aborting\r\n");
    return 1;
  }
  CdDeviceTable.Count = 0;
  ScanCdDevices();
  if (CdDeviceTable.Count == 0) {
    Print("Could not locate any CD-ROM drives.  Perhaps ASPI is not installed correctly.\r\n");
    return 1;
  }

  int choice = 1;
  if (CdDeviceTable.Count > 1) {
    for (uint32_t i = 0; i < CdDeviceTable.Count; ++i) {
      const CdDevice& entry = CdDeviceTable.Devices[i];
      Print("%u : Host Adaptor-%u, Target-%u, Lun-%u\r\n", static_cast<unsigned>(i + 1),
            static_cast<unsigned>(entry.HostAdapter), static_cast<unsigned>(entry.Target),
            static_cast<unsigned>(entry.Lun));
    }
    Print("\r\nPlease choose which CDROM to use.\r\n");
    // One character only: whatever else was typed stays unread. Anything
    // that is not the digit of a listed device, end of input included,
    // takes the first.
    choice = std::getchar() - '0';
    if (choice < 1 || choice > static_cast<int>(CdDeviceTable.Count)) {
      choice = 1;
    }
  }
  SelectedDevice = CdDeviceTable.Devices[choice - 1];
  return 0;
}

int ReadTocAspi() {
  uint8_t cdb[10] = {};
  BuildReadTocCommand(cdb);
  std::memset(&DiscToc, 0, sizeof DiscToc);
  return ExecuteRequest(cdb, sizeof cdb, reinterpret_cast<uint8_t*>(&DiscToc), sizeof DiscToc);
}

int ReadToc() {
  if (UseAlternateMethod) {
    return ReadTocDeviceIo();
  }
  int status = ReadTocAspi();
  if (status != SS_COMP) {
    return status;
  }
  if (CheckTocBounds() != 0) {
    return SS_ERR;
  }
  return status;
}

int ReadSector(void* buffer, int32_t lba, int32_t dataForm) {
  uint8_t cdb[12] = {};
  BuildReadCdCommand(cdb, lba, dataForm != 0);
  // Not cleared: after a failure the caller's copy means nothing anyway.
  uint8_t received[kReceiveBufferSize];
  uint8_t status = ExecuteRequest(cdb, sizeof cdb, received, kRawSectorSize);
  std::memcpy(buffer, received, dataForm != 0 ? kUserDataSize : kRawSectorSize);
  return status;
}
