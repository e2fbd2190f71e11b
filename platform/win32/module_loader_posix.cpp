// LoadLibraryA and GetProcAddress over the dynamic loader: "NAME.DLL" is
// name.so, looked for beside the program, then in ../lib/morvane/ beside
// it, then through the system's dlopen search.
#include "handles_posix.h"
#include "seams_posix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <string>

namespace {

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

}  // namespace

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr) {
    SetLastErrorValue(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string soName = ModuleFileName(fileName);
  HMODULE standIn = nullptr;
  if (win32_seams::findModule != nullptr && win32_seams::findModule(soName.c_str(), &standIn)) {
    if (standIn == nullptr) {
      SetLastErrorValue(ERROR_MOD_NOT_FOUND);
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
  void* symbol = nullptr;
  if (win32_seams::findEntry == nullptr || !win32_seams::findEntry(module, procName, &symbol)) {
    symbol = dlsym(module, procName);
  }
  if (symbol == nullptr) {
    SetLastErrorValue(ERROR_PROC_NOT_FOUND);
  }
  return reinterpret_cast<FARPROC>(symbol);
}

}  // extern "C"
