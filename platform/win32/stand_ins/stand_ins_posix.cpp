// The tests' stand-ins, through the seams of the POSIX layer.
#include "win32/handles_posix.h"
#include "win32/seams_posix.h"
#include "win32/stand_in_modules.h"

#include <cctype>
#include <list>
#include <mutex>
#include <string>

namespace {

// One registered module. The element's own address serves as the HMODULE, so entries are renamed
// or given another lookup but never erased.
struct StandInModule {
  std::string soName;
  StandInLookup lookup;
};

std::mutex standInLock;
std::list<StandInModule> standInModules;  // a list: handles to its elements stay valid

// The name as LoadLibraryA maps it: lower case, a final ".dll" as ".so".
std::string SoName(const char* dllName) {
  std::string mapped;
  for (const char* p = dllName; *p != '\0'; ++p) {
    // The cast matters because tolower is undefined for a negative char.
    mapped += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  const std::string dll = ".dll";
  // The size test comes first so that the subtraction cannot wrap for a name under four
  // characters. "WNASPI32.DLL" ends up as "wnaspi32.so".
  if (mapped.size() >= dll.size() && mapped.compare(mapped.size() - dll.size(), dll.size(), dll) == 0) {
    mapped.replace(mapped.size() - dll.size(), dll.size(), ".so");
  }
  return mapped;
}

bool FindModule(const char* soName, HMODULE* module) {
  std::lock_guard<std::mutex> guard(standInLock);
  for (StandInModule& standIn : standInModules) {
    if (standIn.soName == soName) {
      *module = standIn.lookup != nullptr ? &standIn : nullptr;
      return true;
    }
  }
  return false;
}

bool FindEntry(HMODULE module, const char* procName, void** entry) {
  StandInLookup lookup = nullptr;
  {
    std::lock_guard<std::mutex> guard(standInLock);
    bool found = false;
    for (StandInModule& standIn : standInModules) {
      // Only addresses are compared, so a handle that is not from this list is never dereferenced.
      if (&standIn == module) {
        lookup = standIn.lookup;
        found = true;
      }
    }
    // The lock is released before lookup runs, so a lookup that registers or clears modules does
    // not deadlock on this non-recursive mutex.
    if (!found) {
      return false;
    }
  }
  *entry = lookup != nullptr ? lookup(procName) : nullptr;
  return true;
}

}  // namespace

extern "C" {

void RegisterStandInModule(const char* dllName, StandInLookup lookup) {
  std::string soName = SoName(dllName);
  std::lock_guard<std::mutex> guard(standInLock);
  win32_seams::findModule = FindModule;
  win32_seams::findEntry = FindEntry;
  for (StandInModule& module : standInModules) {
    if (module.soName == soName) {
      // The element stays in place, so handles already given out answer from the new lookup too.
      module.lookup = lookup;
      return;
    }
  }
  standInModules.push_back(StandInModule{soName, lookup});
}

// Registering a cleared name again adds a fresh element, while older handles keep their old
// lookup.
void ClearStandInModules(void) {
  std::lock_guard<std::mutex> guard(standInLock);
  for (StandInModule& module : standInModules) {
    module.soName.clear();  // unreachable by name; handles given out still answer
  }
}

void SetStandInTickCount(DWORD (*tickCount)(void)) { win32_seams::tickCount = tickCount; }
void SetStandInVersion(DWORD (*version)(void)) { win32_seams::version = version; }
// Only the pointer is kept, so the struct must outlive its use.
void SetStandInDrives(const StandInDrives* drives) { win32_seams::drives = drives; }

void RefuseNewEvents(BOOL refuse) { win32_seams::refuseEvents = refuse != FALSE; }

unsigned OpenDeviceHandleCount(void) { return CountOpenDeviceHandles(); }

}  // extern "C"
