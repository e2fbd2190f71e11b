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
  Deferred,   // it returns SS_PENDING and the worker thread completes the
              // request, unless the drive's layers hold its answer already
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
  // also written to SRB_Status, with the event signalled for a block that
  // asked for it. SC_GET_DEV_TYPE always answers at once; so does, in
  // deferred mode, a command that the drive answers from memory while no
  // earlier one is still with the worker, and every command once the
  // worker thread could not be started (said once on standard error).
  // A READ CD whose answer would not fit in SRB_BufLen is refused at once
  // with SS_ERR and HASTAT_DO_DU, and never reaches the drive.
  //
  // SC_ABORT_SRB answers SS_COMP at once. The request it names ends with
  // SS_ABORTED: at once when it is still queued, or when the drive has
  // answered it when the worker is carrying it out (the drive cannot be
  // stopped, and may write into the buffer until then); a request already
  // completed, or unknown, is left as it is.
  uint32_t Send(void* srb);

 private:
  uint8_t DeviceType(SRB_GDEVBlock* query) const;
  uint32_t StartCommand(SRB_ExecSCSICmd* request);
  uint32_t Abort(SRB_Abort* abort);
  static void CarryOut(cdrom::Drive* drive, SRB_ExecSCSICmd* request);
  static void Complete(const cdrom::CommandResult& result, SRB_ExecSCSICmd* request);
  // Writes the final status and signals the request's event.
  static void Finish(SRB_ExecSCSICmd* request, uint8_t status);
  // Under lock_: true once the worker runs, false when it cannot be started.
  bool StartWorker();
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
  // Commands handed to the worker that the drive has not answered yet.
  std::atomic<size_t> unanswered_{0};
  // Whether the worker should look for the next command a while before it
  // sleeps: only while commands come soon after the last one completed
  // (not when read-ahead answers the sectors between them).
  std::atomic<bool> spinPays_{true};
  std::atomic<int64_t> lastAnswered_{0};  // steady_clock nanoseconds
  SRB_ExecSCSICmd* current_ = nullptr;    // the request with the drive on the worker
  bool currentAborted_ = false;
  bool stopping_ = false;
  bool noWorker_ = false;  // it could not be started: every command completes at once
  std::thread worker_;     // started with the first deferred command
};

// WNASPI32_COMPLETION: "immediate" (the default) or "deferred", the way a
// manager in front of real hardware answers. Deferred costs two thread
// hand-overs for every command that goes to the drive; the sectors that
// read-ahead already holds complete at once. Any other value is reported once
// on standard error and the default holds.
Completion CompletionFromSetting(const char* setting);

}  // namespace wnaspi32
