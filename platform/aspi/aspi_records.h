// The ASPI for Win32 interface: the request blocks that pass through
// SendASPI32Command, their commands, flags and status bytes, and the two
// entry points of the manager library. The program and the manager module
// share this one header, so they agree on every byte.
//
// The layouts are those of 32-bit Windows, where every offset below is
// checked at compile time. Elsewhere the two pointer fields of
// SRB_ExecSCSICmd take their natural width and move what follows them;
// nothing outside this process reads the block, so that is harmless.
#pragma once

#include <cstddef>
#include <cstdint>

// SRB_Cmd: what a request block asks for.
constexpr uint8_t SC_GET_DEV_TYPE = 0x01;
constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;
constexpr uint8_t SC_ABORT_SRB = 0x03;

// Status bytes: SendASPI32Command's return value, SRB_Status, and bits 8-15
// of GetASPI32SupportInfo's word.
constexpr uint8_t SS_PENDING = 0x00;      // still running; the event is signalled at the end
constexpr uint8_t SS_COMP = 0x01;         // completed without error
constexpr uint8_t SS_ABORTED = 0x02;      // ended by SC_ABORT_SRB before it completed
constexpr uint8_t SS_ERR = 0x04;          // the device refused: see the target status and sense
constexpr uint8_t SS_INVALID_CMD = 0x80;  // SRB_Cmd is not one the manager knows
constexpr uint8_t SS_NO_DEVICE = 0x82;    // nothing answers at this address
constexpr uint8_t SS_INVALID_SRB = 0xE0;  // the block's fields cannot be carried out
constexpr uint8_t SS_OLD_MANAGER = 0xE1;
constexpr uint8_t SS_ILLEGAL_MODE = 0xE2;
constexpr uint8_t SS_NO_ASPI = 0xE3;

// A host adapter status (HostAdapterStatus of an execute request): data
// overrun or underrun, as for a command that would move more data than its
// buffer holds.
constexpr uint8_t HASTAT_DO_DU = 0x12;

// SRB_Flags of an execute request.
constexpr uint8_t SRB_DIR_IN = 0x08;        // data moves from the device to the buffer
constexpr uint8_t SRB_EVENT_NOTIFY = 0x40;  // signal SRB_PostProc (an event) at completion

// SRB_DeviceType values (SCSI peripheral device types).
constexpr uint8_t DTYPE_CDROM = 0x05;

// Room for the command bytes and the sense data inside an execute block.
constexpr size_t kCdbCapacity = 16;
constexpr size_t kSenseAreaSize = 16;

// SC_GET_DEV_TYPE: the device type at one address, 12 bytes.
struct SRB_GDEVBlock {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t Reserved;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint8_t SRB_DeviceType;
  uint8_t Reserved2;
};

// SC_EXEC_SCSI_CMD: one SCSI command, 80 bytes on 32-bit Windows.
// The manager writes SRB_Status last, once the data, the two status bytes
// and the sense area (at most SRB_SenseLen bytes, never more than the
// area's 16) hold the outcome.
struct SRB_ExecSCSICmd {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t Reserved;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint16_t Reserved2;
  uint32_t SRB_BufLen;
  uint8_t* SRB_BufPointer;
  uint8_t SRB_SenseLen;
  uint8_t SRB_CDBLen;
  uint8_t HostAdapterStatus;
  uint8_t TargetStatus;  // the device's SCSI status byte (0x02: check condition)
  void* SRB_PostProc;    // the event handle, with SRB_EVENT_NOTIFY
  uint8_t Reserved3[20];
  uint8_t CDBByte[kCdbCapacity];
  uint8_t SenseArea[kSenseAreaSize];
};

// SC_ABORT_SRB: asks the manager to end an execute request it has not
// completed yet. The manager answers at once; the request itself completes
// later (SS_ABORTED, or its own status if it finished first), with its
// event signalled as usual. Until then the request block and its buffer
// are still the manager's.
struct SRB_Abort {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t Reserved;
  void* SRB_ToAbort;
};

static_assert(offsetof(SRB_Abort, SRB_ToAbort) == 8, "SRB_ToAbort at 8");

static_assert(sizeof(SRB_GDEVBlock) == 12, "SRB_GDEVBlock is 12 bytes");
static_assert(offsetof(SRB_GDEVBlock, SRB_Status) == 1, "SRB_Status at 1");
static_assert(offsetof(SRB_GDEVBlock, SRB_HaId) == 2, "SRB_HaId at 2");
static_assert(offsetof(SRB_GDEVBlock, SRB_Flags) == 3, "SRB_Flags at 3");
static_assert(offsetof(SRB_GDEVBlock, Reserved) == 4, "reserved at 4");
static_assert(offsetof(SRB_GDEVBlock, SRB_Target) == 8, "SRB_Target at 8");
static_assert(offsetof(SRB_GDEVBlock, SRB_Lun) == 9, "SRB_Lun at 9");
static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == 10, "SRB_DeviceType at 10");
static_assert(offsetof(SRB_GDEVBlock, Reserved2) == 11, "reserved at 11");

// Everything up to the first pointer lies the same on every build.
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Status) == 1, "SRB_Status at 1");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_HaId) == 2, "SRB_HaId at 2");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Flags) == 3, "SRB_Flags at 3");
static_assert(offsetof(SRB_ExecSCSICmd, Reserved) == 4, "reserved at 4");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Target) == 8, "SRB_Target at 8");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Lun) == 9, "SRB_Lun at 9");
static_assert(offsetof(SRB_ExecSCSICmd, Reserved2) == 10, "reserved at 10");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12, "SRB_BufLen at 12");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16, "SRB_BufPointer at 16");

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SRB_Abort) == 12, "SRB_Abort is 12 bytes");
static_assert(sizeof(SRB_ExecSCSICmd) == 80, "SRB_ExecSCSICmd is 80 bytes");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 20, "SRB_SenseLen at 20");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_CDBLen) == 21, "SRB_CDBLen at 21");
static_assert(offsetof(SRB_ExecSCSICmd, HostAdapterStatus) == 22, "host adapter status at 22");
static_assert(offsetof(SRB_ExecSCSICmd, TargetStatus) == 23, "target status at 23");
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 24, "SRB_PostProc at 24");
static_assert(offsetof(SRB_ExecSCSICmd, Reserved3) == 28, "reserved at 28");
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 48, "CDBByte at 48");
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 64, "SenseArea at 64");
#endif

// The manager's two entry points, looked up by these names. The support
// word holds the manager's status byte in bits 8-15 and the number of host
// adapters in bits 0-7. SendASPI32Command takes the address of any request
// block and returns its status byte.
extern "C" {
typedef uint32_t (*GetASPI32SupportInfoProc)(void);
typedef uint32_t (*SendASPI32CommandProc)(void* srb);
}
