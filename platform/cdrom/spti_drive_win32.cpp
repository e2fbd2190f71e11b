/*
 * Sends SCSI commands to a real drive through the Windows pass-through and turns the system's and
 * the drive's answers into CommandResult values. OpenSptiDrive probes a handle with INQUIRY and,
 * if the device passes, gives the handle and a page-aligned buffer to an SptiDrive. Its Send and
 * SendOut copy data through that buffer around one PassThrough call, while ReadTocMsf asks the
 * CD-ROM driver for its table instead. One mutex covers both the device and the buffer. A request
 * that Windows did not carry out goes through FailedRequest, one that the drive answered through
 * PassThroughAnswer.
 */
#include "cdrom/spti_drive_win32.h"

#include "cdrom/spti_drive_errors.h"
#include "cdrom/system_drive.h"
#include "scsi/mmc.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddcdrm.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace cdrom {
namespace {

// The 32-bit layouts that the system's pass-through and CD-ROM driver read.
constexpr bool kI686 = sizeof(void*) == 4;
// The numbers add up on i686: the command bytes start at 28 and take 16, which makes 44. On a
// 64-bit build these checks pass unconditionally, because pointers widen the structure.
static_assert(!kI686 || sizeof(SCSI_PASS_THROUGH_DIRECT) == 44, "SCSI_PASS_THROUGH_DIRECT is 44 bytes on i686");
static_assert(!kI686 || offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12, "DataTransferLength at 12");
static_assert(!kI686 || offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20, "DataBuffer at 20");
static_assert(!kI686 || offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24, "SenseInfoOffset at 24");
static_assert(!kI686 || offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28, "Cdb at 28");
static_assert(sizeof(SCSI_ADDRESS) == 8, "SCSI_ADDRESS is 8 bytes");
// 804 is a 4-byte header and 100 entries of 8 bytes: 99 tracks and the lead-out. ReadTocMsf relies
// on this equality when it copies the table out as plain bytes.
static_assert(sizeof(CDROM_TOC) == kTocMsfSize, "CDROM_TOC is the 804-byte table");
// FailedPassThrough compares against plain numbers so that it builds without windows.h; a wrong
// one stops the build here rather than giving a wrong sense code at run time.
static_assert(windows_error::kFileNotFound == ERROR_FILE_NOT_FOUND &&
                  windows_error::kAccessDenied == ERROR_ACCESS_DENIED &&
                  windows_error::kInvalidHandle == ERROR_INVALID_HANDLE &&
                  windows_error::kNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY &&
                  windows_error::kOutOfMemory == ERROR_OUTOFMEMORY && windows_error::kBadUnit == ERROR_BAD_UNIT &&
                  windows_error::kNotReady == ERROR_NOT_READY && windows_error::kDevNotExist == ERROR_DEV_NOT_EXIST &&
                  windows_error::kInvalidParameter == ERROR_INVALID_PARAMETER &&
                  windows_error::kSemTimeout == ERROR_SEM_TIMEOUT &&
                  windows_error::kInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER &&
                  windows_error::kBusy == ERROR_BUSY && windows_error::kOperationAborted == ERROR_OPERATION_ABORTED &&
                  windows_error::kDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED &&
                  windows_error::kTimeout == ERROR_TIMEOUT &&
                  windows_error::kInvalidUserBuffer == ERROR_INVALID_USER_BUFFER,
              "the pass-through's error mapping uses the system's numbers");

using namespace scsi;

constexpr ULONG kTimeoutSeconds = kPassThroughTimeoutSeconds;
constexpr size_t kInquiryLength = 36;
// Turns the port driver's page count into bytes in PortTransferLimit.
constexpr size_t kPageSize = 4096;

// The request and the sense buffer that the system fills, in one block
// as the pass-through wants them.
struct PassThroughBlock {
  // Must stay first: the system reads the request from the start of the block, and SenseInfoOffset
  // is counted from there.
  SCSI_PASS_THROUGH_DIRECT request;
  UCHAR sense[32];
};

// The most one pass-through request may move, as the port driver says;
// 0 when it does not say. Every transfer here starts on a page.
size_t PortTransferLimit(HANDLE handle) {
  IO_SCSI_CAPABILITIES capabilities = {};
  DWORD returned = 0;
  if (!::DeviceIoControl(handle, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &capabilities, sizeof capabilities, &returned,
                         nullptr)) {
    return 0;
  }
  // Two limits apply, and the smaller wins. With a maximum of 131072 bytes and 17 pages, 17 * 4096
  // = 69632 is the answer.
  size_t limit = capabilities.MaximumTransferLength;
  // A page count of 0 is passed over, since multiplying it would turn a known byte limit into 0,
  // which means "not said".
  if (capabilities.MaximumPhysicalPages > 0) {
    limit = std::min<size_t>(limit, static_cast<size_t>(capabilities.MaximumPhysicalPages) * kPageSize);
  }
  return limit;
}

// Owns the handle and the transfer buffer from construction to destruction. The command checks in
// SystemDrive run before Send and SendOut, so both may read cdb[0] and count on a command that
// fits the request.
class SptiDrive : public SystemDrive {
 public:
  // The base class is built before the members, so the limit is asked of the handle parameter and
  // not of handle_, which is not set yet.
  SptiDrive(HANDLE handle, std::string name, uint8_t* buffer, size_t capacity)
      : SystemDrive(PortTransferLimit(handle)),
        handle_(handle),
        name_(std::move(name)),
        buffer_(buffer),
        capacity_(capacity) {}
  ~SptiDrive() override {
    ::VirtualFree(buffer_, 0, MEM_RELEASE);
    ::CloseHandle(handle_);
  }

  CommandResult Send(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override {
    // Held until the data is copied out, because the next command would overwrite buffer_ or,
    // through Room, replace it.
    std::lock_guard<std::mutex> hold(lock_);
    if (!Room(dataLength)) {
      return FailedRequest(ERROR_NOT_ENOUGH_MEMORY, cdb[0], dataLength);
    }
    // The drive may fill less than it was asked for, and the system's count
    // of what it moved is not to be trusted: the caller gets what a direct
    // transfer into its own buffer would leave there.
    std::memset(buffer_, 0, dataLength);
    // Left unset here: PassThrough clears the whole block before it fills it in.
    PassThroughBlock block;
    DWORD error = PassThrough(handle_, cdb, cdbLength, buffer_, dataLength, &block);
    if (error != ERROR_SUCCESS) {
      return FailedRequest(error, cdb[0], dataLength);
    }
    std::memcpy(data, buffer_, dataLength);
    // The system writes the sense length back into the request; the clamp keeps the reading inside
    // the 32 bytes of block.sense whatever it says.
    CommandResult result = PassThroughAnswer(block.request.ScsiStatus, block.sense,
                                             std::min<size_t>(block.request.SenseInfoLength, sizeof block.sense));
    // Never reported as more than the caller asked for, even if the system's count is larger.
    result.transferred = std::min<size_t>(block.request.DataTransferLength, dataLength);
    return result;
  }

  CommandResult SendOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data, size_t dataLength) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!Room(dataLength)) {
      return FailedRequest(ERROR_NOT_ENOUGH_MEMORY, cdb[0], dataLength);
    }
    // A command without data may come with a null data pointer, which must not reach memcpy.
    if (dataLength) {
      std::memcpy(buffer_, data, dataLength);
    }
    PassThroughBlock block;
    DWORD error = PassThrough(handle_, cdb, cdbLength, buffer_, dataLength, &block, true);
    if (error != ERROR_SUCCESS) {
      return FailedRequest(error, cdb[0], dataLength);
    }
    return PassThroughAnswer(block.request.ScsiStatus, block.sense,
                             std::min<size_t>(block.request.SenseInfoLength, sizeof block.sense));
  }

  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override {
    // The table has its own place on the stack, so buffer_ plays no part; the lock is still taken
    // to keep this request apart from the commands.
    CDROM_TOC table;
    std::memset(&table, 0, sizeof table);
    DWORD returned = 0;
    std::lock_guard<std::mutex> hold(lock_);
    // A failure is passed on as the bare Windows error code, not as sense bytes, since no SCSI
    // command was involved.
    if (!::DeviceIoControl(handle_, IOCTL_CDROM_READ_TOC, nullptr, 0, &table, sizeof table, &returned, nullptr)) {
      if (errorCode) {
        *errorCode = ::GetLastError();
      }
      return false;
    }
    if (toc) {
      // A shorter caller's buffer gets the front of the table; a longer one is left untouched past
      // 804 bytes.
      std::memcpy(toc, &table, std::min(length, sizeof table));
    }
    if (errorCode) {
      *errorCode = 0;
    }
    return true;
  }

  // One request through the pass-through, its data from the drive (or to
  // it); ERROR_SUCCESS, or why the system did not carry it to the drive.
  // buffer must be page-aligned, which meets every adapter's alignment.
  static DWORD PassThrough(HANDLE handle, const uint8_t* cdb, size_t cdbLength, uint8_t* buffer, size_t length,
                           PassThroughBlock* block, bool toDrive = false) {
    // Fields not set below go to the system as zero, and no sense from an earlier request can be
    // taken for this one's.
    std::memset(block, 0, sizeof *block);
    SCSI_PASS_THROUGH_DIRECT& request = block->request;
    request.Length = sizeof request;
    request.CdbLength = static_cast<UCHAR>(cdbLength);
    request.SenseInfoLength = sizeof block->sense;
    // The length decides first: with nothing to move the direction is unspecified, whatever
    // toDrive says, and DataBuffer is null to match.
    request.DataIn = !length ? SCSI_IOCTL_DATA_UNSPECIFIED : toDrive ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_IN;
    request.DataTransferLength = static_cast<ULONG>(length);
    request.TimeOutValue = kTimeoutSeconds;
    request.DataBuffer = length ? buffer : nullptr;
    request.SenseInfoOffset = offsetof(PassThroughBlock, sense);
    // The Cdb field holds 16 bytes, so cdbLength must not exceed that. SystemDrive checks it for
    // commands, and the INQUIRY in OpenSptiDrive has 6.
    std::memcpy(request.Cdb, cdb, cdbLength);
    DWORD returned = 0;
    // The same block goes in and comes back, now with the status, the lengths and the sense.
    // Success means only that the request ran; a CHECK CONDITION from the drive also ends here,
    // and the caller must look at ScsiStatus.
    if (!::DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, block, sizeof *block, block, sizeof *block,
                           &returned, nullptr)) {
      return ::GetLastError();
    }
    return ERROR_SUCCESS;
  }

 private:
  // Makes buffer_ hold at least length bytes; the caller must hold lock_. It grows and never
  // shrinks, and the old contents are not carried over. The new block is obtained before the old
  // one is freed, so after a failure the drive still has its former buffer and capacity.
  bool Room(size_t length) {
    if (length <= capacity_) {
      return true;
    }
    void* larger = ::VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!larger) {
      return false;
    }
    ::VirtualFree(buffer_, 0, MEM_RELEASE);
    buffer_ = static_cast<uint8_t*>(larger);
    capacity_ = length;
    return true;
  }

  // What a request that the system did not carry out means, with one line
  // on standard error the first time for its kind of trouble.
  CommandResult FailedRequest(DWORD error, uint8_t opcode, size_t dataLength) {
    return Told(FailedPassThrough(error, opcode, dataLength, DescribeWindowsError(error)), name_, &told_);
  }

  HANDLE handle_;
  std::string name_;
  std::mutex lock_;  // one command at a time, and the buffer with it
  // From VirtualAlloc, hence on a page boundary as PassThrough requires.
  uint8_t* buffer_;
  size_t capacity_;
  ToldOnce told_;
};

// Room for 32 sectors of 2048 bytes before Room has to allocate a larger buffer.
constexpr size_t kFirstBuffer = 64 * 1024;

}  // namespace

std::string DescribeWindowsError(uint32_t code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_NOT_READY:
      return "the device is not ready";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such device";
    case ERROR_SHARING_VIOLATION:
      return "another program holds it";
    default:
      break;
  }
  char text[256] = {};
  // Inserts are ignored because no arguments are passed for a message that has placeholders.
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
  // System messages end in a full stop and a line break, which would break up the one-line reasons
  // this text is put into.
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.' || text[length - 1] == ' ')) {
    text[--length] = '\0';
  }
  char number[32];
  std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
  // Code 87 gives "error 87: The parameter is incorrect" on an English system; a code without a
  // message gives the number alone.
  return length ? std::string(number) + ": " + text : std::string(number);
}

std::unique_ptr<Drive> OpenSptiDrive(void* handle, const std::string& name, std::string* whyNot) {
  uint8_t* buffer =
      static_cast<uint8_t*>(::VirtualAlloc(nullptr, kFirstBuffer, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!buffer) {
    ::CloseHandle(handle);
    *whyNot = DescribeWindowsError(::GetLastError());
    return nullptr;
  }
  const uint8_t inquiry[6] = {kOpInquiry, 0, 0, 0, static_cast<uint8_t>(kInquiryLength), 0};
  PassThroughBlock block;
  // PassThrough is static so that the device can be tried before an SptiDrive exists to own
  // anything.
  DWORD error = SptiDrive::PassThrough(handle, inquiry, sizeof inquiry, buffer, kInquiryLength, &block);
  std::string why;
  // The order matters: the status means something only once the request ran, and the data only
  // once the status is good. The first trouble found is the one reported.
  if (error == ERROR_ACCESS_DENIED) {
    why = "access denied to the SCSI pass-through (it needs an administrator)";
  } else if (error != ERROR_SUCCESS) {
    why = "no SCSI pass-through (" + DescribeWindowsError(error) + ")";
  } else if (block.request.ScsiStatus != kStatusGood) {
    // The low five bits are the device type; the upper three are masked off, so 0x85 counts as
    // type 5.
    why = "it refuses INQUIRY";
  } else if ((buffer[0] & 0x1F) != kDeviceTypeCdDvd) {
    why = "not a CD drive";
  }
  if (!why.empty()) {
    ::VirtualFree(buffer, 0, MEM_RELEASE);
    ::CloseHandle(handle);
    *whyNot = why;
    return nullptr;
  }
  // From here the drive owns both the buffer and the handle, and its destructor releases them.
  return std::make_unique<SptiDrive>(static_cast<HANDLE>(handle), name, buffer, kFirstBuffer);
}

}  // namespace cdrom
