#include "win32/clock_posix.h"
#include "win32/stand_in_modules.h"
#include "support/run_program.h"
#include "win32/win32.h"

#include <gtest/gtest.h>

#include <linux/seccomp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <ctime>
#include <thread>
#include <vector>

namespace {

template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST(Modules, AreFoundBesideTheProgramThenInLibMorvane) {
  HMODULE beside = LoadLibraryA("BESIDEMOD.DLL");
  ASSERT_NE(beside, nullptr);
  EXPECT_STREQ(Entry<const char* (*)()>(beside, "ModuleWhere")(), "beside");

  HMODULE installed = LoadLibraryA("InstalledMod.dll");
  ASSERT_NE(installed, nullptr);
  EXPECT_STREQ(Entry<const char* (*)()>(installed, "ModuleWhere")(), "installed");

  // Loading again gives the same library.
  EXPECT_EQ(LoadLibraryA("besidemod.dll"), beside);
}

std::string LoaderReason(DWORD code) {
  char text[1024];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  EXPECT_EQ(length, std::strlen(text));
  return std::string(text, length);
}

// A 32-bit x86 module's ELF header and nothing more.
std::string ForeignElfHeader() {
  std::string header(52, '\0');
  header.replace(0, 4,
                 "\x7f"
                 "ELF");
  header[4] = 1;   // 32-bit
  header[5] = 1;   // little-endian
  header[6] = 1;   // version
  header[16] = 3;  // ET_DYN
  header[18] = 3;  // EM_386
  return header;
}

// Every module file that is there but does not load is refused with the
// file's name and the reason, at once: FIFOs, sockets and devices too.
TEST(Modules, EachRefusalNamesTheFileAndItsReason) {
  const std::string dir = MakeTempDir("loader");
  const std::string good = ReadFileBytes(BuildPath("tests/besidemod.so"));
  struct Case {
    const char* name;  // the file is dir/NAME.so, loaded as dir/NAME.DLL
    std::function<void(const std::string& path)> make;
    DWORD code;
    std::string reason;  // after "path "
  } cases[] = {
      {"missing", [](const std::string&) {}, ERROR_MOD_NOT_FOUND, "was not found"},
      {"empty", [](const std::string& p) { WriteFileBytes(p, ""); }, ERROR_BAD_EXE_FORMAT, "is empty"},
      {"text", [](const std::string& p) { WriteFileBytes(p, "not a library\n"); }, ERROR_BAD_EXE_FORMAT,
       "is not an ELF module"},
      {"windows", [](const std::string& p) { WriteFileBytes(p, std::string("MZ\x90\0", 4)); }, ERROR_BAD_EXE_FORMAT,
       "is a Windows DLL, not a module for this system"},
      {"headerless", [&](const std::string& p) { WriteFileBytes(p, good.substr(0, 40)); }, ERROR_BAD_EXE_FORMAT,
       "is cut short: 40 bytes, within its ELF header"},
      {"cut", [&](const std::string& p) { WriteFileBytes(p, good.substr(0, 3000)); }, ERROR_BAD_EXE_FORMAT,
       "is cut short: 3000 bytes, where its contents need"},
      {"foreign", [](const std::string& p) { WriteFileBytes(p, ForeignElfHeader()); }, ERROR_BAD_EXE_FORMAT,
       "is a module for 32-bit x86, not for this 64-bit "},  // x86 or ARM, as built
      {"folder", [](const std::string& p) { mkdir(p.c_str(), 0755); }, ERROR_BAD_EXE_FORMAT,
       "is a folder, not a module file"},
      {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, ERROR_BAD_EXE_FORMAT,
       "is a FIFO, not a module file"},
      {"device", [](const std::string& p) { symlink("/dev/null", p.c_str()); }, ERROR_BAD_EXE_FORMAT,
       "is a device, not a module file"},
      {"socket",
       [](const std::string& p) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
         listen(fd, 1);  // stays open: a listening socket nobody reads
       },
       ERROR_BAD_EXE_FORMAT, "is a socket, not a module file"},
      // Root reads any file, so only an ordinary user sees this one.
      {"unreadable",
       [&](const std::string& p) {
         WriteFileBytes(p, good);
         chmod(p.c_str(), 0);
       },
       geteuid() == 0 ? DWORD{0} : ERROR_ACCESS_DENIED, "cannot be read: Permission denied"},
  };
  alarm(30);  // a FIFO that is waited on would hang here
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".so";
    c.make(path);
    HMODULE module = LoadLibraryA((dir + "/" + c.name + ".DLL").c_str());
    if (c.code == 0) {
      EXPECT_NE(module, nullptr);
      continue;
    }
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(GetLastError(), c.code);
    const std::string reason = LoaderReason(c.code);
    EXPECT_EQ(reason.rfind(path + " " + c.reason, 0), 0u) << reason;
    EXPECT_EQ(reason.substr(reason.size() - 2), "\r\n");
  }
  alarm(0);
}

TEST(Modules, MissingLibraryAndEntryPointAreReported) {
  EXPECT_EQ(LoadLibraryA("NOSUCHMODULE.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Every place looked in is named.
  const std::string tests = BuildPath("tests");
  EXPECT_EQ(LoaderReason(ERROR_MOD_NOT_FOUND)
                .rfind("nosuchmodule.so was not found: looked for " + tests + "/nosuchmodule.so, " + tests +
                           "/../lib/morvane/nosuchmodule.so, then in the system's library path (",
                       0),
            0u)
      << LoaderReason(ERROR_MOD_NOT_FOUND);

  HMODULE beside = LoadLibraryA("BESIDEMOD.DLL");
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(GetProcAddress(beside, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(LoaderReason(ERROR_PROC_NOT_FOUND), tests + "/besidemod.so has no entry point NoSuchEntry\r\n");
  // The detail belongs to the last failure's code; other codes read plainly.
  EXPECT_EQ(LoaderReason(ERROR_MOD_NOT_FOUND), "The specified module could not be found.\r\n");
}

TEST(FormatMessage, RefusesWhatItCannotDo) {
  char text[8];
  EXPECT_EQ(0u,
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_MOD_NOT_FOUND, 0, text, sizeof text, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char room[256];
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 123456u, 0, room, sizeof room, nullptr));
  EXPECT_EQ(0u, FormatMessageA(0, nullptr, ERROR_MOD_NOT_FOUND, 0, room, sizeof room, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(26u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_NOT_READY, 0, room, sizeof room, nullptr));
  EXPECT_STREQ("The device is not ready.\r\n", room);
}

int standInAnswer() { return 42; }

void* StandInLookup(const char* name) {
  return std::strcmp(name, "Answer") == 0 ? reinterpret_cast<void*>(&standInAnswer) : nullptr;
}

TEST(Modules, StandInsTakeThePlaceOfAFile) {
  RegisterStandInModule("BESIDEMOD.DLL", StandInLookup);
  HMODULE module = LoadLibraryA("besidemod.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Entry<int (*)()>(module, "Answer")(), 42);
  EXPECT_EQ(GetProcAddress(module, "ModuleWhere"), nullptr);

  RegisterStandInModule("BESIDEMOD.DLL", nullptr);  // a library that does not load
  EXPECT_EQ(LoadLibraryA("BESIDEMOD.DLL"), nullptr);

  ClearStandInModules();
  module = LoadLibraryA("BESIDEMOD.DLL");
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(Entry<const char* (*)()>(module, "ModuleWhere")(), "beside");
}

TEST(Events, ManualResetEventIsSignalledAcrossTheModuleBoundary) {
  HMODULE module = LoadLibraryA("BESIDEMOD.DLL");
  ASSERT_NE(module, nullptr);
  auto signalLater = Entry<void (*)(HANDLE, unsigned)>(module, "SignalLater");
  ASSERT_NE(signalLater, nullptr);

  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), 0x102u);  // not yet signalled
  auto before = std::chrono::steady_clock::now();
  signalLater(event, 50);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
  // Manual reset: it stays signalled until reset.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), 0x102u);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);  // closed
}

TEST(Events, AutoResetEventLetsOneWaitThrough) {
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), 0x102u);
  CloseHandle(event);
}

// Closed events are recycled: one closed while signalled comes back
// unsignalled, and a handle closed twice is refused the second time.
TEST(Events, ClosedEventsComeBackUnsignalled) {
  for (int round = 0; round < 8; ++round) {
    HANDLE signalled = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(signalled, nullptr);
    EXPECT_EQ(WaitForSingleObject(signalled, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(signalled));
    EXPECT_FALSE(CloseHandle(signalled));
    EXPECT_FALSE(SetEvent(signalled));
    HANDLE fresh = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(WaitForSingleObject(fresh, 0), 0x102u);
    EXPECT_TRUE(CloseHandle(fresh));
  }
}

// Signalling, resetting, closing and a wait that finds the event signalled
// never enter the kernel: in a child under seccomp's strict mode, any system
// call but read, write and exit kills it.
TEST(Events, NoSystemCallWhenNobodySleeps) {
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Warm the spare events up, so that no allocation is left to do.
    HANDLE warm[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    CloseHandle(warm[0]);
    CloseHandle(warm[1]);
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) {
      syscall(SYS_exit, 3);
    }
    int failures = 0;
    for (int round = 0; round < 1000; ++round) {
      HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
      failures += manual == nullptr || automatic == nullptr;
      failures += WaitForSingleObject(manual, 0) != 0x102u;
      failures += !SetEvent(manual) || !SetEvent(automatic);
      failures += WaitForSingleObject(manual, INFINITE) != WAIT_OBJECT_0;
      failures += WaitForSingleObject(automatic, INFINITE) != WAIT_OBJECT_0;
      failures += WaitForSingleObject(automatic, 0) != 0x102u;
      failures += !ResetEvent(manual) || WaitForSingleObject(manual, 0) != 0x102u;
      failures += !CloseHandle(manual) || !CloseHandle(automatic) || CloseHandle(manual);
    }
    syscall(SYS_exit, failures == 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << ": a system call was made";
  EXPECT_EQ(0, WEXITSTATUS(status));
}

// Sleeping waiters: a manual-reset event wakes them all, an auto-reset event
// one per SetEvent, and a timed wait gives up on time.
TEST(Events, SleepingWaitersAreWoken) {
  HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(manual, INFINITE) == WAIT_OBJECT_0) {
        ++through;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(0, through.load());
  EXPECT_TRUE(SetEvent(manual));
  for (std::thread& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(4, through.load());
  CloseHandle(manual);

  HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  through = 0;
  waiters.clear();
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(automatic, 2000) == WAIT_OBJECT_0) {
        ++through;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Setting a signalled event does nothing more, as on Windows: set again
  // only once the last one has let a waiter through.
  for (int released = 1; released <= 3; ++released) {
    EXPECT_TRUE(SetEvent(automatic));
    while (through.load() < released) {
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(released, through.load());
  }
  for (std::thread& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(3, through.load());

  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(0x102u, WaitForSingleObject(automatic, 60));
  auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(60));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  CloseHandle(automatic);
}

// The clock itself: the monotonic clock's milliseconds, kept to 32 bits so
// that it wraps as Windows' does; a stand-in replaces it only while set.
TEST(Clock, TicksAndVersionCanBeStoodIn) {
  const struct {
    uint64_t seconds;
    uint32_t nanoseconds;
    DWORD ticks;
  } times[] = {
      {0, 999999, 0},
      {1, 999999999, 1999},
      {4294967, 295999999, 0xFFFFFFFFu},  // the last tick before 2^32 ms
      {4294967, 296000000, 0},            // wrapped
      {4294967 * 2 + 1, 592000000, 1000},
  };
  for (const auto& t : times) {
    EXPECT_EQ(TickCountAt(t.seconds, t.nanoseconds), t.ticks) << t.seconds << " s " << t.nanoseconds << " ns";
  }

  auto monotonicTicks = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                              static_cast<uint64_t>(now.tv_nsec) / 1000000u);
  };
  DWORD before = monotonicTicks();
  DWORD ticks = GetTickCount();
  DWORD after = monotonicTicks();
  EXPECT_LE(static_cast<DWORD>(ticks - before), static_cast<DWORD>(after - before));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  DWORD later = GetTickCount();
  EXPECT_GE(static_cast<DWORD>(later - ticks), 120u);
  EXPECT_LT(static_cast<DWORD>(later - ticks), 120u + 1000u);

  SetStandInTickCount([]() -> DWORD { return 0xFFFFFFF0u; });
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  SetStandInTickCount(nullptr);
  EXPECT_LT(static_cast<DWORD>(GetTickCount() - later), 1000u);

  // An NT-family Windows (bit 31 clear), 5.1, build 2600.
  DWORD version = GetVersion();
  EXPECT_EQ(version & 0x80000000u, 0u);
  EXPECT_EQ(version & 0xFFu, 5u);
  EXPECT_EQ((version >> 8) & 0xFFu, 1u);
  EXPECT_EQ(version >> 16, 2600u);
  SetStandInVersion([]() -> DWORD { return 0xC0000A04u; });  // Windows 95
  EXPECT_NE(GetVersion() & 0x80000000u, 0u);
  SetStandInVersion(nullptr);
  EXPECT_EQ(GetVersion(), version);
}

}  // namespace
