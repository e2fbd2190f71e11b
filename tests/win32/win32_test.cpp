#include "win32/stand_in_modules.h"
#include "win32/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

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

DWORD FixedTicks() { return 0xFFFFFFF0u; }
DWORD Win95() { return 0xC0000A04u; }

TEST(Clock, TicksAndVersionCanBeStoodIn) {
  DWORD a = GetTickCount();
  DWORD b = GetTickCount();
  EXPECT_LE(static_cast<DWORD>(b - a), 1000u);
  SetStandInTickCount(FixedTicks);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  SetStandInTickCount(nullptr);

  EXPECT_EQ(GetVersion() & 0x80000000u, 0u);  // the NT family
  SetStandInVersion(Win95);
  EXPECT_NE(GetVersion() & 0x80000000u, 0u);
  SetStandInVersion(nullptr);
}

}  // namespace
