// Events on POSIX, as objects in the process's memory: a signalled flag
// that SetEvent, ResetEvent and a wait that finds it set read and write
// without entering the kernel; only a waiter that has to sleep does (a
// futex wait on the flag), and SetEvent wakes it only when one sleeps.
//
// The handle is the object's address, so a module that signals an event the
// program made needs no table of the program's. Closed events are kept for
// the next CreateEventA and never given back to the allocator: a handle
// used after CloseHandle then finds a closed event and is refused, instead
// of reading freed memory.
#include "handles_posix.h"
#include "seams_posix.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <new>

namespace {

// Most waits are for a request that the manager's worker finishes within
// microseconds: looking a little while before sleeping spares the thread a
// sleep and a wake-up for each one.
constexpr auto kWaitSpin = std::chrono::microseconds(20);

constexpr uint32_t kLiveEvent = 0x4D455631u;    // "MEV1"
constexpr uint32_t kClosedEvent = 0x4D455630u;  // "MEV0"

// The layout is the same in every copy of this layer: the same source.
struct Event {
  std::atomic<uint32_t> state{kClosedEvent};
  std::atomic<uint32_t> signalled{0};  // the futex word: 0 or 1
  std::atomic<uint32_t> sleepers{0};   // waiters inside a futex wait, or about to be
  std::atomic<uint32_t> manualReset{1};
  Event* nextSpare = nullptr;
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");

std::mutex spareLock;
Event* spares = nullptr;

Event* LiveEvent(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  auto* event = static_cast<Event*>(handle);
  return event->state.load(std::memory_order_acquire) == kLiveEvent ? event : nullptr;
}

uint32_t* FutexWord(Event* event) { return reinterpret_cast<uint32_t*>(&event->signalled); }

// Lets this waiter through if the event is signalled; an auto-reset event
// lets only one through and turns unsignalled.
bool TryPass(Event* event) {
  if (event->manualReset.load(std::memory_order_relaxed) != 0) {
    return event->signalled.load(std::memory_order_seq_cst) != 0;
  }
  uint32_t expected = 1;
  return event->signalled.compare_exchange_strong(expected, 0, std::memory_order_seq_cst);
}

// The live event a call names; nullptr, with ERROR_INVALID_HANDLE as the
// last error, for a handle that is none.
Event* CalledEvent(HANDLE handle) {
  Event* event = LiveEvent(handle);
  if (event == nullptr) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
  }
  return event;
}

// Sets the flag of the event a call names to signalled (1) or not (0): the
// event, or nullptr as CalledEvent gives it.
Event* StoreSignal(HANDLE handle, uint32_t signalled) {
  Event* event = CalledEvent(handle);
  if (event != nullptr) {
    event->signalled.store(signalled, std::memory_order_seq_cst);
  }
  return event;
}

void FutexWake(Event* event, int count) {
  syscall(SYS_futex, FutexWord(event), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Sleeps while the flag is 0, at most until deadline (none for INFINITE).
void FutexSleep(Event* event, const std::chrono::steady_clock::time_point* deadline) {
  timespec timeout{};
  timespec* limit = nullptr;
  if (deadline != nullptr) {
    auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return;
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    limit = &timeout;
  }
  syscall(SYS_futex, FutexWord(event), FUTEX_WAIT_PRIVATE, 0u, limit, nullptr, 0);
}

}  // namespace

bool CloseEventHandle(HANDLE handle) {
  Event* event = LiveEvent(handle);
  if (event == nullptr) {
    return false;
  }
  uint32_t live = kLiveEvent;
  if (!event->state.compare_exchange_strong(live, kClosedEvent, std::memory_order_acq_rel)) {
    return false;  // closed by another thread meanwhile
  }
  std::lock_guard<std::mutex> guard(spareLock);
  event->nextSpare = spares;
  spares = event;
  return true;
}

extern "C" {

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  if (win32_seams::refuseEvents) {
    SetLastErrorValue(8u);  // ERROR_NOT_ENOUGH_MEMORY
    return nullptr;
  }
  Event* event = nullptr;
  {
    std::lock_guard<std::mutex> guard(spareLock);
    if (spares != nullptr) {
      event = spares;
      spares = event->nextSpare;
    }
  }
  if (event == nullptr) {
    event = new (std::nothrow) Event;
    if (event == nullptr) {
      SetLastErrorValue(8u);  // ERROR_NOT_ENOUGH_MEMORY
      return nullptr;
    }
  }
  event->nextSpare = nullptr;
  event->sleepers.store(0, std::memory_order_relaxed);
  event->manualReset.store(manualReset != FALSE ? 1u : 0u, std::memory_order_relaxed);
  event->signalled.store(initialState != FALSE ? 1u : 0u, std::memory_order_relaxed);
  event->state.store(kLiveEvent, std::memory_order_release);
  return event;
}

BOOL WINAPI SetEvent(HANDLE handle) {
  Event* event = StoreSignal(handle, 1);
  if (event == nullptr) {
    return FALSE;
  }
  // A waiter counts itself before it looks at the flag, and SetEvent sets
  // the flag before it looks at the count: one of the two sees the other.
  if (event->sleepers.load(std::memory_order_seq_cst) != 0) {
    FutexWake(event, event->manualReset.load(std::memory_order_relaxed) != 0 ? INT_MAX : 1);
  }
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle) { return StoreSignal(handle, 0) != nullptr ? TRUE : FALSE; }

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Event* event = CalledEvent(handle);
  if (event == nullptr) {
    return WAIT_FAILED;
  }
  if (TryPass(event)) {
    return WAIT_OBJECT_0;
  }
  if (milliseconds == 0) {
    return 0x00000102u;  // WAIT_TIMEOUT
  }
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kWaitSpin) {
    if (TryPass(event)) {
      return WAIT_OBJECT_0;
    }
  }
  const auto deadline = start + std::chrono::milliseconds(milliseconds);
  const bool timed = milliseconds != INFINITE;
  DWORD outcome = 0x00000102u;
  event->sleepers.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    if (TryPass(event)) {
      outcome = WAIT_OBJECT_0;
      break;
    }
    if (timed && std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    FutexSleep(event, timed ? &deadline : nullptr);
  }
  event->sleepers.fetch_sub(1, std::memory_order_seq_cst);
  return outcome;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  // Events first: a program closes one for every request, and telling one
  // takes a look at the object, where a device handle needs the list's lock.
  if (CloseEventHandle(handle) || CloseDeviceHandle(handle)) {
    return TRUE;
  }
  SetLastErrorValue(ERROR_INVALID_HANDLE);
  return FALSE;
}

}  // extern "C"
