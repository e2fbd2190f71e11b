// Events on POSIX: each one an eventfd, whose number the handle carries,
// so that the program and every module understand the same handle.
#include "handles_posix.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>

namespace {

constexpr int kWaitSpinMicroseconds = 20;

// A program that makes and closes an event for every sector it reads spends
// more time making eventfds than reading: closed events are kept here,
// drained, and handed out again. Only this process's own: a forked child
// closes its copies, so no eventfd is ever shared with another process.
constexpr int kSpareEventLimit = 4;
std::mutex spareEventLock;
int spareEvents[kSpareEventLimit];
int spareEventCount = 0;

void LockSpareEvents() { spareEventLock.lock(); }
void UnlockSpareEvents() { spareEventLock.unlock(); }
void ForgetSpareEventsInChild() {
  for (int i = 0; i < spareEventCount; ++i) {
    close(spareEvents[i]);
  }
  spareEventCount = 0;
  spareEventLock.unlock();
}

int TakeSpareEvent() {
  static std::once_flag forkHandlers;
  std::call_once(forkHandlers, [] { pthread_atfork(LockSpareEvents, UnlockSpareEvents, ForgetSpareEventsInChild); });
  std::lock_guard<std::mutex> guard(spareEventLock);
  return spareEventCount > 0 ? spareEvents[--spareEventCount] : -1;
}

// A handle closed into the spares is as dead as a closed eventfd.
bool IsSpareEvent(int fd) {
  std::lock_guard<std::mutex> guard(spareEventLock);
  for (int i = 0; i < spareEventCount; ++i) {
    if (spareEvents[i] == fd) {
      return true;
    }
  }
  return false;
}

// False when fd is already spare (a handle closed twice) or there is no room.
bool KeepSpareEvent(int fd, bool* alreadyClosed) {
  std::lock_guard<std::mutex> guard(spareEventLock);
  for (int i = 0; i < spareEventCount; ++i) {
    if (spareEvents[i] == fd) {
      *alreadyClosed = true;
      return false;
    }
  }
  *alreadyClosed = false;
  if (spareEventCount == kSpareEventLimit) {
    return false;
  }
  uint64_t count = 0;
  if (read(fd, &count, sizeof count) < 0 && errno != EAGAIN) {
    return false;  // not an eventfd of ours after all
  }
  spareEvents[spareEventCount++] = fd;
  return true;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  int fd = TakeSpareEvent();
  if (fd >= 0) {
    uint64_t one = 1;
    if (!initialState || write(fd, &one, sizeof one) == sizeof one) {
      return MakeEventHandle(fd, manualReset != FALSE);
    }
    close(fd);
  }
  fd = eventfd(initialState ? 1u : 0u, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    SetLastErrorValue(errno == EMFILE || errno == ENFILE ? 4u /* ERROR_TOO_MANY_OPEN_FILES */ : 8u);
    return nullptr;
  }
  return MakeEventHandle(fd, manualReset != FALSE);
}

BOOL WINAPI SetEvent(HANDLE event) {
  int fd = EventHandleFd(event);
  if (fd < 0 || IsSpareEvent(fd)) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  uint64_t one = 1;
  // A counter that is already non-zero stays signalled; EAGAIN only means
  // the counter is at its limit, which is signalled all the same.
  if (write(fd, &one, sizeof one) < 0 && errno != EAGAIN) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  int fd = EventHandleFd(event);
  if (fd < 0 || IsSpareEvent(fd)) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  uint64_t count = 0;
  while (read(fd, &count, sizeof count) > 0) {
  }
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  int fd = EventHandleFd(handle);
  if (fd < 0 || IsSpareEvent(fd)) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (milliseconds != 0) {
    // Most waits here are for a request that the manager's worker finishes
    // within microseconds: looking a little while before sleeping spares
    // the thread a sleep and a wake-up for each one.
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kWaitSpinMicroseconds);
    pollfd waitFor{fd, POLLIN, 0};
    while (poll(&waitFor, 1, 0) == 0 && std::chrono::steady_clock::now() < until) {
    }
  }
  for (;;) {
    pollfd waitFor{fd, POLLIN, 0};
    int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(milliseconds > INT_MAX ? INT_MAX : milliseconds);
    int ready = poll(&waitFor, 1, timeout);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0 || (ready > 0 && (waitFor.revents & (POLLNVAL | POLLERR)) != 0)) {
      SetLastErrorValue(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (ready == 0) {
      return 0x00000102u;  // WAIT_TIMEOUT
    }
    if (!EventHandleIsManualReset(handle)) {
      // An auto-reset event lets one waiter through and turns unsignalled.
      uint64_t count = 0;
      if (read(fd, &count, sizeof count) < 0 && errno == EAGAIN) {
        continue;  // another waiter took it first
      }
    }
    return WAIT_OBJECT_0;
  }
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  int fd = EventHandleFd(handle);
  if (fd >= 0) {
    bool alreadyClosed = false;
    if (KeepSpareEvent(fd, &alreadyClosed)) {
      return TRUE;
    }
    if (alreadyClosed) {
      SetLastErrorValue(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return close(fd) == 0 ? TRUE : FALSE;
  }
  if (CloseDeviceHandle(handle)) {
    return TRUE;
  }
  SetLastErrorValue(ERROR_INVALID_HANDLE);
  return FALSE;
}

}  // extern "C"
