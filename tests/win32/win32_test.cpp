#include "win32/clock_posix.h"
#include "win32/stand_in_modules.h"
#include "win32/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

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
