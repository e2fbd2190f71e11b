// The ASPI manager behind wnaspi32.so's two entry points: device-type
// queries and SCSI commands for the drives at ASPI addresses, each command
// completed at once or later on the manager's own worker thread.
#pragma once

#include "aspi/aspi_records.h"
#include "cdrom/drive.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace wnaspi32 {

enum class Completion {
  Immediate,  // SendASPI32Command returns with the request complete
  Deferred,   // it returns SS_PENDING; the worker thread completes the request
};

// The drive at an ASPI address (host adapter, target, LUN), or nullptr.
using DriveLookup = std::function<cdrom::Drive*(uint8_t, uint8_t, uint8_t)>;

class AspiManager {
 public:
  AspiManager(DriveLookup lookup, uint8_t hostAdapterCount, Completion completion);
  // Requests still queued are dropped; one being carried out is finished
  // first, and the worker thread is joined.
  ~AspiManager();
  AspiManager(const AspiManager&) = delete;
  AspiManager& operator=(const AspiManager&) = delete;

  // SS_COMP in bits 8-15, the host adapter count in bits 0-7.
  uint32_t SupportInfo() const;

  // One request block (its SRB_Cmd tells which kind). Returns its status:
  // SS_PENDING for a command handed to the worker, else the final status,
  // also written to SRB_Status. SC_GET_DEV_TYPE always answers at once.
  uint32_t Send(void* srb);

 private:
  uint8_t DeviceType(SRB_GDEVBlock* query) const;
  uint32_t StartCommand(SRB_ExecSCSICmd* request);
  static void CarryOut(cdrom::Drive* drive, SRB_ExecSCSICmd* request);
  void RunWorker();

  struct Queued {
    cdrom::Drive* drive;
    SRB_ExecSCSICmd* request;
  };

  DriveLookup lookup_;
  uint8_t hostAdapterCount_;
  Completion completion_;

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Queued> queue_;
  std::atomic<size_t> queued_{0};  // queue_.size(), readable without the lock
  bool stopping_ = false;
  std::thread worker_;  // started with the first deferred command
};

// WNASPI32_COMPLETION: "immediate" (the default) or "deferred", the way a
// manager in front of real hardware answers. Deferred costs two thread
// hand-overs per command, which a rip of one sector per command feels, so
// it is there to prove the callers' wait. Any other value is reported once
// on standard error and the default holds.
Completion CompletionFromSetting(const char* setting);

}  // namespace wnaspi32
