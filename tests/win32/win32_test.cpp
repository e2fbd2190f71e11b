#include "win32/clock_posix.h"
#include "win32/stand_in_modules.h"
#include "win32/win32.h"

#include <gtest/gtest.h>

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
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

TEST(Modules, MissingLibraryAndEntryPointAreReported) {
  EXPECT_EQ(LoadLibraryA("NOSUCHMODULE.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE beside = LoadLibraryA("BESIDEMOD.DLL");
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(GetProcAddress(beside, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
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
      if (WaitForSingleObject(manual, INFINITE) == WAIT_OBJECT_0) ++through;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(0, through.load());
  EXPECT_TRUE(SetEvent(manual));
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(4, through.load());
  CloseHandle(manual);

  HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  through = 0;
  waiters.clear();
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(automatic, 2000) == WAIT_OBJECT_0) ++through;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Setting a signalled event does nothing more, as on Windows: set again
  // only once the last one has let a waiter through.
  for (int released = 1; released <= 3; ++released) {
    EXPECT_TRUE(SetEvent(automatic));
    while (through.load() < released) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(released, through.load());
  }
  for (std::thread& waiter : waiters) waiter.join();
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
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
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
