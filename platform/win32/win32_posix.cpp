// Process, time, module and event calls of the Windows interface, on POSIX.
#include "win32.h"
#include "stand_in_modules.h"
#include "handles_posix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <list>

namespace {

thread_local DWORD lastError = 0;
constexpr int kWaitSpinMicroseconds = 20;
DWORD (*standInTickCount)(void) = nullptr;
DWORD (*standInVersion)(void) = nullptr;

struct StandInModule {
  std::string soName;
  StandInLookup lookup;
};

std::mutex standInLock;
std::list<StandInModule> standInModules;  // a list: handles to its elements stay valid

// "WNASPI32.DLL" -> "wnaspi32.so": lower case, a final ".dll" becomes ".so".
std::string ModuleFileName(const char* name) {
  std::string mapped;
  for (const char* p = name; *p != '\0'; ++p) {
    mapped += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  const std::string dll = ".dll";
  if (mapped.size() >= dll.size() && mapped.compare(mapped.size() - dll.size(), dll.size(), dll) == 0) {
    mapped.replace(mapped.size() - dll.size(), dll.size(), ".so");
  }
  return mapped;
}

std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return std::string();
  }
  path[length] = '\0';
  std::string full(path);
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

// The loader maps a module's segments straight from its file and touches
// them at once: a file cut short (a broken copy) would kill the process with
// SIGBUS instead of failing to load. Anything that is not a whole ELF file
// of our kind is left to dlopen, which refuses it cleanly.
bool HoldsItsSegments(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return true;
  }
  bool whole = true;
  struct stat info {};
  ElfW(Ehdr) header{};
  if (fstat(fd, &info) == 0 && pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
      header.e_ident[EI_MAG0] == ELFMAG0 && header.e_ident[EI_MAG1] == ELFMAG1 &&
      header.e_ident[EI_MAG2] == ELFMAG2 && header.e_ident[EI_MAG3] == ELFMAG3 &&
      header.e_phentsize == sizeof(ElfW(Phdr))) {
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    for (unsigned k = 0; k < header.e_phnum && whole; ++k) {
      ElfW(Phdr) segment{};
      const off_t at = static_cast<off_t>(header.e_phoff + k * sizeof segment);
      if (pread(fd, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) {
        whole = false;
      } else if (segment.p_type == PT_LOAD && segment.p_offset + segment.p_filesz > size) {
        whole = false;
      }
    }
  }
  close(fd);
  return whole;
}

StandInModule* FindStandIn(const std::string& soName) {
  std::lock_guard<std::mutex> guard(standInLock);
  for (StandInModule& module : standInModules) {
    if (module.soName == soName) {
      return &module;
    }
  }
  return nullptr;
}

bool IsStandIn(HMODULE handle) {
  std::lock_guard<std::mutex> guard(standInLock);
  for (StandInModule& module : standInModules) {
    if (&module == handle) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

void SetLastErrorValue(DWORD error) { lastError = error; }

DWORD WINAPI GetLastError(void) { return lastError; }

DWORD WINAPI GetVersion(void) {
  if (standInVersion != nullptr) {
    return standInVersion();
  }
  // An NT-family value (bit 31 clear): 5.1, build 2600.
  return 0x0A280105u;
}

DWORD WINAPI GetTickCount(void) {
  if (standInTickCount != nullptr) {
    return standInTickCount();
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr) {
    SetLastErrorValue(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string soName = ModuleFileName(fileName);
  if (StandInModule* standIn = FindStandIn(soName)) {
    if (standIn->lookup == nullptr) {
      SetLastErrorValue(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    return standIn;
  }
  if (soName.find('/') == std::string::npos) {
    std::string dir = ProgramDirectory();
    if (!dir.empty()) {
      const std::string candidates[] = {dir + "/" + soName, dir + "/../lib/morvane/" + soName};
      for (const std::string& candidate : candidates) {
        if (access(candidate.c_str(), F_OK) == 0) {
          // A file that is there but does not load is not passed over for
          // another of the same name further down the search.
          void* module = HoldsItsSegments(candidate) ? dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
          if (module == nullptr) {
            SetLastErrorValue(ERROR_MOD_NOT_FOUND);
          }
          return module;
        }
      }
    }
  }
  void* module = dlopen(soName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    SetLastErrorValue(ERROR_MOD_NOT_FOUND);
  }
  return module;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (module == nullptr || procName == nullptr) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = IsStandIn(module) ? static_cast<StandInModule*>(module)->lookup(procName)
                                   : dlsym(module, procName);
  if (symbol == nullptr) {
    SetLastErrorValue(ERROR_PROC_NOT_FOUND);
  }
  return reinterpret_cast<FARPROC>(symbol);
}

void RegisterStandInModule(const char* dllName, StandInLookup lookup) {
  std::string soName = ModuleFileName(dllName);
  std::lock_guard<std::mutex> guard(standInLock);
  for (StandInModule& module : standInModules) {
    if (module.soName == soName) {
      module.lookup = lookup;
      return;
    }
  }
  standInModules.push_back(StandInModule{soName, lookup});
}

void ClearStandInModules(void) {
  std::lock_guard<std::mutex> guard(standInLock);
  for (StandInModule& module : standInModules) {
    module.soName.clear();  // unreachable by name from now on
  }
}

void SetStandInTickCount(DWORD (*tickCount)(void)) { standInTickCount = tickCount; }
void SetStandInVersion(DWORD (*version)(void)) { standInVersion = version; }

}  // extern "C"

namespace {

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
