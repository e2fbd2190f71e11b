#include "aspi_manager.h"

#include "read_cd_shape.h"
#include "spin_pause.h"
#include "win32/win32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace wnaspi32 {

namespace {
constexpr int kSpinMicroseconds = 10;

int64_t Nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

AspiManager::AspiManager(DriveLookup lookup, uint8_t hostAdapterCount, Completion completion)
    : lookup_(std::move(lookup)), hostAdapterCount_(hostAdapterCount), completion_(completion) {}

AspiManager::~AspiManager() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (worker_.joinable()) {
    worker_.join();
  }
}

uint32_t AspiManager::SupportInfo() const { return (static_cast<uint32_t>(SS_COMP) << 8) | hostAdapterCount_; }

uint32_t AspiManager::Send(void* srb) {
  if (srb == nullptr) {
    return SS_INVALID_SRB;
  }
  // Both kinds of block begin with SRB_Cmd and SRB_Status.
  uint8_t* header = static_cast<uint8_t*>(srb);
  switch (header[0]) {
    case SC_GET_DEV_TYPE:
      return DeviceType(static_cast<SRB_GDEVBlock*>(srb));
    case SC_EXEC_SCSI_CMD:
      return StartCommand(static_cast<SRB_ExecSCSICmd*>(srb));
    case SC_ABORT_SRB:
      return Abort(static_cast<SRB_Abort*>(srb));
    default:
      header[1] = SS_INVALID_CMD;
      return SS_INVALID_CMD;
  }
}

uint8_t AspiManager::DeviceType(SRB_GDEVBlock* query) const {
  if (lookup_(query->SRB_HaId, query->SRB_Target, query->SRB_Lun) == nullptr) {
    query->SRB_Status = SS_NO_DEVICE;
    return SS_NO_DEVICE;
  }
  query->SRB_DeviceType = DTYPE_CDROM;
  query->SRB_Status = SS_COMP;
  return SS_COMP;
}

uint32_t AspiManager::StartCommand(SRB_ExecSCSICmd* request) {
  // A block that cannot be carried out, like an address with no drive,
  // completes at once: only a command that reaches a drive is ever pending.
  cdrom::Drive* drive = lookup_(request->SRB_HaId, request->SRB_Target, request->SRB_Lun);
  uint8_t refusal = SS_COMP;
  if (drive == nullptr) {
    refusal = SS_NO_DEVICE;
  } else if (request->SRB_CDBLen == 0 || request->SRB_CDBLen > kCdbCapacity ||
             (request->SRB_BufLen > 0 && request->SRB_BufPointer == nullptr)) {
    refusal = SS_INVALID_SRB;
  }
  if (refusal != SS_COMP) {
    request->SRB_Status = refusal;
    return refusal;
  }
  // A drive fills no more than the buffer holds and calls that a success:
  // the caller would take a part for the whole.
  const size_t answer = drive_layer::ReadCdAnswerBytes(request->CDBByte, request->SRB_CDBLen);
  if (answer > request->SRB_BufLen) {
    request->HostAdapterStatus = HASTAT_DO_DU;
    request->TargetStatus = cdrom::kStatusGood;
    request->SRB_Status = SS_ERR;
    if ((request->SRB_Flags & SRB_EVENT_NOTIFY) != 0) {
      SetEvent(static_cast<HANDLE>(request->SRB_PostProc));
    }
    return SS_ERR;
  }

  if (completion_ == Completion::Immediate) {
    CarryOut(drive, request);
    return request->SRB_Status;
  }
  // A sector that read-ahead already holds costs less than the two
  // hand-overs; the order of commands holds as long as none is still with
  // the worker.
  if (unanswered_.load(std::memory_order_acquire) == 0 &&
      drive->AnswersFromMemory(request->CDBByte, request->SRB_CDBLen, request->SRB_BufLen)) {
    CarryOut(drive, request);
    return request->SRB_Status;
  }
  bool handedOver = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (StartWorker()) {
      spinPays_.store(Nanoseconds() - lastAnswered_.load(std::memory_order_relaxed) < 2000 * kSpinMicroseconds,
                      std::memory_order_relaxed);
      request->SRB_Status = SS_PENDING;
      unanswered_.fetch_add(1, std::memory_order_acq_rel);
      queue_.push_back(Queued{drive, request});
      queued_.store(queue_.size(), std::memory_order_release);
      handedOver = true;
    }
  }
  if (!handedOver) {
    CarryOut(drive, request);
    return request->SRB_Status;
  }
  wake_.notify_one();
  return SS_PENDING;
}

uint32_t AspiManager::Abort(SRB_Abort* abort) {
  auto* target = static_cast<SRB_ExecSCSICmd*>(abort->SRB_ToAbort);
  bool dropped = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto at = queue_.begin(); at != queue_.end(); ++at) {
      if (at->request == target) {
        queue_.erase(at);
        queued_.store(queue_.size(), std::memory_order_release);
        unanswered_.fetch_sub(1, std::memory_order_acq_rel);
        dropped = true;
        break;
      }
    }
    if (!dropped && target != nullptr && target == current_) {
      currentAborted_ = true;
    }
  }
  if (dropped) {
    Finish(target, SS_ABORTED);
  }
  abort->SRB_Status = SS_COMP;
  return SS_COMP;
}

bool AspiManager::StartWorker() {
  if (worker_.joinable() || noWorker_) {
    return !noWorker_;
  }
  try {
    worker_ = std::thread(&AspiManager::RunWorker, this);
    return true;
  } catch (const std::system_error& failure) {
    noWorker_ = true;
    std::fprintf(stderr, "wnaspi32: cannot start the worker thread (%s); requests complete at once\n", failure.what());
    std::fflush(stderr);
    return false;
  }
}

void AspiManager::CarryOut(cdrom::Drive* drive, SRB_ExecSCSICmd* request) {
  Complete(drive->Execute(request->CDBByte, request->SRB_CDBLen, request->SRB_BufPointer, request->SRB_BufLen),
           request);
}

void AspiManager::Complete(const cdrom::CommandResult& result, SRB_ExecSCSICmd* request) {
  request->HostAdapterStatus = result.hostStatus;
  request->TargetStatus = result.status;
  uint8_t status = SS_COMP;
  if (result.status != cdrom::kStatusGood) {
    status = SS_ERR;
    size_t senseLength = std::min<size_t>({request->SRB_SenseLen, sizeof request->SenseArea, cdrom::kSenseLength});
    std::memcpy(request->SenseArea, result.sense, senseLength);
  }
  Finish(request, status);
}

void AspiManager::Finish(SRB_ExecSCSICmd* request, uint8_t status) {
  // The status goes last: a caller that polls SRB_Status instead of waiting
  // for the event must find everything else in place once it changes.
  __atomic_store_n(&request->SRB_Status, status, __ATOMIC_RELEASE);
  if ((request->SRB_Flags & SRB_EVENT_NOTIFY) != 0) {
    SetEvent(static_cast<HANDLE>(request->SRB_PostProc));
  }
}

void AspiManager::RunWorker() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (queue_.empty() && !stopping_ && spinPays_.load(std::memory_order_relaxed)) {
      // A rip sends its next request a few microseconds after the last one
      // completed; looking for it a little while before sleeping saves the
      // two thread wake-ups that would otherwise cost more than the request.
      guard.unlock();
      auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
      while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
        SpinPause();
      }
      guard.lock();
    }
    wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) {
      return;
    }
    Queued next = queue_.front();
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_release);
    current_ = next.request;
    currentAborted_ = false;
    guard.unlock();
    cdrom::CommandResult result = next.drive->Execute(next.request->CDBByte, next.request->SRB_CDBLen,
                                                      next.request->SRB_BufPointer, next.request->SRB_BufLen);
    guard.lock();
    const bool aborted = currentAborted_;
    current_ = nullptr;
    guard.unlock();
    // Before the caller can learn of the completion, so that its next
    // command may be answered at once.
    unanswered_.fetch_sub(1, std::memory_order_acq_rel);
    lastAnswered_.store(Nanoseconds(), std::memory_order_relaxed);
    if (aborted) {
      Finish(next.request, SS_ABORTED);
    } else {
      Complete(result, next.request);
    }
    guard.lock();
  }
}

Completion CompletionFromSetting(const char* setting) {
  if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "immediate") == 0) {
    return Completion::Immediate;
  }
  if (std::strcmp(setting, "deferred") == 0) {
    return Completion::Deferred;
  }
  std::fprintf(stderr,
               "wnaspi32: WNASPI32_COMPLETION=%s is neither immediate nor deferred; requests complete at once\n",
               setting);
  return Completion::Immediate;
}

}  // namespace wnaspi32
