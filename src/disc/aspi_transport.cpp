#include "aspi_transport.h"

#include "aspi_library.h"
#include "services/interruption.h"
#include "win32/win32.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// How often a pending wait looks for an interruption: a signal only sets a
// flag, and the wait must notice it well within a second.
constexpr DWORD kWaitSliceMs = 50;
// After an abort, how long the manager is given to end the request before
// it is left with it.
constexpr auto kAbortGrace = std::chrono::milliseconds(200);

std::chrono::milliseconds requestBound = kRequestBound;
std::chrono::milliseconds queryBound = kQueryBound;

// Everything that the manager may write into until it signals the request.
struct Request {
  SRB_ExecSCSICmd block;
  HANDLE event = nullptr;
  std::vector<uint8_t> buffer;
};

// Never destroyed: at the end of the process the manager may still hold
// what is in it.
std::vector<std::unique_ptr<Request>>& Held() {
  static auto* const held = new std::vector<std::unique_ptr<Request>>;
  return *held;
}

bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Lets go of the requests given up on that the manager has finished with.
void ReleaseFinished() {
  auto& held = Held();
  held.erase(std::remove_if(held.begin(), held.end(),
                            [](const std::unique_ptr<Request>& request) {
                              if (!Signalled(request->event)) {
                                return false;
                              }
                              CloseHandle(request->event);
                              return true;
                            }),
             held.end());
}

enum class Waited { Signalled, TimedOut, Interrupted };

// Until the event is signalled, the bound passes, or an interruption is
// asked for.
Waited WaitBounded(HANDLE event, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD slice = static_cast<DWORD>(std::max<int64_t>(0, std::min<int64_t>(left.count(), kWaitSliceMs)));
    if (WaitForSingleObject(event, slice) == WAIT_OBJECT_0) {
      return Waited::Signalled;
    }
    if (InterruptRequested()) {
      return Waited::Interrupted;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Waited::TimedOut;
    }
  }
}

// Asks the manager to end a request it still holds.
void AbortRequest(const AspiManager& manager, uint8_t hostAdapter, void* block) {
  SRB_Abort abort;
  std::memset(&abort, 0, sizeof abort);
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_HaId = hostAdapter;
  abort.SRB_ToAbort = block;
  manager.SendASPI32Command(&abort);
}

}  // namespace

void SetRequestBounds(std::chrono::milliseconds request, std::chrono::milliseconds query) {
  requestBound = request.count() > 0 ? request : std::chrono::milliseconds(kRequestBound);
  queryBound = query.count() > 0 ? query : std::chrono::milliseconds(kQueryBound);
}

std::chrono::milliseconds RequestBound() { return requestBound; }

std::chrono::milliseconds QueryBound() { return queryBound; }

size_t RequestsHeldForManager() {
  ReleaseFinished();
  return Held().size();
}

uint8_t ExecuteRequest(const AspiManager& manager, const CdDevice& device, const uint8_t* cdb, uint8_t cdbLength,
                       uint8_t* buffer, uint32_t bufferLength, RequestOutcome* outcome) {
  RequestOutcome ignored;
  if (outcome == nullptr) {
    outcome = &ignored;
  }
  *outcome = RequestOutcome();
  ReleaseFinished();
  // A request sent now would only queue behind the one the manager still
  // holds: each would take the whole bound in turn.
  for (const std::unique_ptr<Request>& held : Held()) {
    if (held->block.SRB_HaId == static_cast<uint8_t>(device.HostAdapter) &&
        held->block.SRB_Target == static_cast<uint8_t>(device.Target) &&
        held->block.SRB_Lun == static_cast<uint8_t>(device.Lun)) {
      outcome->sent = true;
      outcome->stuckBehind = true;
      outcome->status = SS_ABORTED;
      return SS_ABORTED;
    }
  }
  auto request = std::make_unique<Request>();
  request->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (request->event == nullptr) {
    outcome->status = SS_ERR;
    return SS_ERR;
  }
  if (bufferLength > 0) {
    request->buffer.assign(buffer, buffer + bufferLength);
  }
  SRB_ExecSCSICmd& block = request->block;
  std::memset(&block, 0, sizeof block);
  block.SRB_Cmd = SC_EXEC_SCSI_CMD;
  block.SRB_HaId = static_cast<uint8_t>(device.HostAdapter);
  block.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
  block.SRB_Target = static_cast<uint8_t>(device.Target);
  block.SRB_Lun = static_cast<uint8_t>(device.Lun);
  block.SRB_BufLen = bufferLength;
  block.SRB_BufPointer = request->buffer.data();
  block.SRB_SenseLen = kSenseLengthAsked;
  block.SRB_CDBLen = cdbLength;
  block.SRB_PostProc = request->event;
  std::memcpy(block.CDBByte, cdb, cdbLength);

  outcome->sent = true;
  if (manager.SendASPI32Command(&block) == SS_PENDING) {
    const Waited waited = WaitBounded(request->event, requestBound);
    if (waited != Waited::Signalled) {
      AbortRequest(manager, block.SRB_HaId, &block);
      if (WaitForSingleObject(request->event, static_cast<DWORD>(kAbortGrace.count())) != WAIT_OBJECT_0) {
        outcome->timedOut = waited == Waited::TimedOut;
        outcome->boundMs = static_cast<uint32_t>(requestBound.count());
        outcome->interrupted = waited == Waited::Interrupted;
        outcome->status = SS_ABORTED;
        Held().push_back(std::move(request));
        return SS_ABORTED;
      }
      // Ended after all, aborted or not: its status says which.
      outcome->timedOut = waited == Waited::TimedOut && block.SRB_Status != SS_COMP;
      outcome->boundMs = static_cast<uint32_t>(requestBound.count());
      outcome->interrupted = waited == Waited::Interrupted;
    }
  }
  CloseHandle(request->event);
  if (bufferLength > 0) {
    std::memcpy(buffer, request->buffer.data(), bufferLength);
  }
  outcome->status = block.SRB_Status;
  outcome->hostAdapterStatus = block.HostAdapterStatus;
  outcome->targetStatus = block.TargetStatus;
  static_assert(sizeof outcome->sense <= sizeof block.SenseArea, "the sense asked for fits the block");
  std::memcpy(outcome->sense, block.SenseArea, sizeof outcome->sense);
  return block.SRB_Status;
}
