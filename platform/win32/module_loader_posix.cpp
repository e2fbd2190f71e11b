// LoadLibraryA and GetProcAddress over the dynamic loader: "NAME.DLL" is
// name.so, looked for beside the program, then in ../lib/morvane/ beside
// it, then through the system's dlopen search.
#include "handles_posix.h"
#include "loader_failure_posix.h"
#include "seams_posix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

thread_local DWORD failureCode = 0;
thread_local std::string failureText;

// "WNASPI32.DLL" -> "wnaspi32.so": the file name in lower case, a final
// ".dll" made ".so"; a folder in front of it is kept as written.
std::string ModuleFileName(const char* name) {
  std::string mapped = name;
  const size_t slash = mapped.rfind('/');
  for (size_t k = slash == std::string::npos ? 0 : slash + 1; k < mapped.size(); ++k) {
    mapped[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(mapped[k])));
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

// The ELF class and machine that this program was built for, read from its
// own header, so that a module built for another machine is told apart.
bool OwnElfKind(unsigned char* elfClass, uint16_t* machine) {
  static unsigned char ownClass = 0;
  static uint16_t ownMachine = 0;
  static const bool known = [] {
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    ElfW(Ehdr) header{};
    bool read = pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    close(fd);
    ownClass = header.e_ident[EI_CLASS];
    ownMachine = header.e_machine;
    return read;
  }();
  *elfClass = ownClass;
  *machine = ownMachine;
  return known;
}

std::string MachineName(unsigned char elfClass, uint16_t machine) {
  switch (machine) {
    case EM_386:
      return "32-bit x86";
    case EM_X86_64:
      return "64-bit x86";
    case EM_ARM:
      return "32-bit ARM";
    case EM_AARCH64:
      return "64-bit ARM";
    default:
      return std::string(elfClass == ELFCLASS32 ? "32-bit" : "64-bit") + " machine " + std::to_string(machine);
  }
}

enum class Found { Absent, Loadable, Refused };

struct Inspection {
  Found found = Found::Absent;
  DWORD code = 0;
  std::string why;
};

Inspection Refused(DWORD code, const std::string& why) { return Inspection{Found::Refused, code, why}; }

// What the file at path holds. The loader maps a module's segments straight
// from its file and touches them at once: a file cut short (a broken copy)
// would kill the process with SIGBUS instead of failing to load, and a FIFO
// would keep it waiting for a writer. So the file is opened without waiting
// and looked at before dlopen sees it.
Inspection InspectFd(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return Refused(ERROR_MOD_NOT_FOUND, std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is a folder, not a module file");
  }
  if (S_ISFIFO(info.st_mode)) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is a FIFO, not a module file");
  }
  if (S_ISSOCK(info.st_mode)) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is a socket, not a module file");
  }
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is a device, not a module file");
  }
  if (!S_ISREG(info.st_mode)) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is not a regular file");
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size == 0) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is empty");
  }

  ElfW(Ehdr) header{};
  const ssize_t got = pread(fd, &header, sizeof header, 0);
  if (got < 0) {
    return Refused(ERROR_BAD_EXE_FORMAT, std::string("cannot be read: ") + std::strerror(errno));
  }
  if (got >= 2 && header.e_ident[0] == 'M' && header.e_ident[1] == 'Z') {
    return Refused(ERROR_BAD_EXE_FORMAT, "is a Windows DLL, not a module for this system");
  }
  if (got < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is not an ELF module");
  }
  // The class and the machine lie at the same offsets in 32- and 64-bit
  // headers, so another machine's module is told apart before its length.
  static_assert(offsetof(Elf32_Ehdr, e_machine) == offsetof(Elf64_Ehdr, e_machine), "e_machine at one place");
  unsigned char ownClass = 0;
  uint16_t ownMachine = 0;
  if (got >= static_cast<ssize_t>(offsetof(ElfW(Ehdr), e_machine) + 2) && OwnElfKind(&ownClass, &ownMachine) &&
      (header.e_ident[EI_CLASS] != ownClass || header.e_machine != ownMachine)) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is a module for " + MachineName(header.e_ident[EI_CLASS], header.e_machine) +
                                             ", not for this " + MachineName(ownClass, ownMachine));
  }
  if (got < static_cast<ssize_t>(sizeof header)) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is cut short: " + std::to_string(size) + " bytes, within its ELF header");
  }
  if (header.e_type != ET_DYN) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is an ELF file but not a loadable module");
  }
  if (header.e_phentsize != sizeof(ElfW(Phdr))) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is not an ELF module for this machine");
  }
  uint64_t needed = header.e_phoff + static_cast<uint64_t>(header.e_phnum) * sizeof(ElfW(Phdr));
  for (unsigned k = 0; k < header.e_phnum && needed <= size; ++k) {
    ElfW(Phdr) segment{};
    const off_t at = static_cast<off_t>(header.e_phoff + k * sizeof segment);
    if (pread(fd, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) {
      break;
    }
    if (segment.p_type == PT_LOAD && segment.p_offset + segment.p_filesz > needed) {
      needed = segment.p_offset + segment.p_filesz;
    }
  }
  if (needed > size) {
    return Refused(ERROR_BAD_EXE_FORMAT, "is cut short: " + std::to_string(size) + " bytes, where its contents need " +
                                             std::to_string(needed));
  }
  return Inspection{Found::Loadable, 0, ""};
}

Inspection Inspect(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (error == ENOENT || error == ENOTDIR) {
      return Inspection{};
    }
    if (error == EACCES || error == EPERM) {
      return Refused(ERROR_ACCESS_DENIED, std::string("cannot be read: ") + std::strerror(error));
    }
    if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      return Refused(ERROR_BAD_EXE_FORMAT, "is a socket, not a module file");
    }
    if (error == ENXIO || error == ENODEV) {
      return Refused(ERROR_BAD_EXE_FORMAT, "is a device, not a module file");
    }
    return Refused(ERROR_MOD_NOT_FOUND, std::string("cannot be opened: ") + std::strerror(error));
  }
  Inspection inspection = InspectFd(fd);
  close(fd);
  return inspection;
}

// dlopen's own words, or a plain reason when it gives none.
std::string LoaderWords() {
  const char* text = dlerror();
  return text != nullptr ? text : "the dynamic loader refused it";
}

// Loads path, which exists; nullptr with the reason remembered.
HMODULE LoadFile(const std::string& path) {
  Inspection inspection = Inspect(path);
  if (inspection.found == Found::Absent) {
    RememberLoaderFailure(ERROR_MOD_NOT_FOUND, path + " was not found");
    return nullptr;
  }
  if (inspection.found == Found::Refused) {
    RememberLoaderFailure(inspection.code, path + " " + inspection.why);
    return nullptr;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    RememberLoaderFailure(ERROR_MOD_NOT_FOUND, path + " did not load: " + LoaderWords());
  }
  return module;
}

std::string ModulePath(HMODULE module) {
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr && *map->l_name != '\0') {
    return map->l_name;
  }
  return "the module";
}

}  // namespace

void RememberLoaderFailure(DWORD code, const std::string& text) {
  failureCode = code;
  failureText = text;
  SetLastErrorValue(code);
}

std::string LoaderFailureText(DWORD code) { return code == failureCode ? failureText : std::string(); }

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
      RememberLoaderFailure(ERROR_MOD_NOT_FOUND, soName + " was not found (a test's stand-in that does not load)");
    }
    return standIn;
  }
  if (soName.find('/') != std::string::npos) {
    return LoadFile(soName);
  }
  std::string lookedFor;
  std::string dir = ProgramDirectory();
  if (!dir.empty()) {
    const std::string candidates[] = {dir + "/" + soName, dir + "/../lib/morvane/" + soName};
    for (const std::string& candidate : candidates) {
      // The first file there is the one: one that does not load is not
      // passed over for another of the same name further down the search.
      if (Inspect(candidate).found != Found::Absent) {
        return LoadFile(candidate);
      }
      lookedFor += candidate + ", ";
    }
  }
  void* module = dlopen(soName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    RememberLoaderFailure(ERROR_MOD_NOT_FOUND, soName + " was not found: looked for " + lookedFor +
                                                   "then in the system's library path (" + LoaderWords() + ")");
  }
  return module;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (module == nullptr || procName == nullptr) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = nullptr;
  bool standIn = win32_seams::findEntry != nullptr && win32_seams::findEntry(module, procName, &symbol);
  if (!standIn) {
    symbol = dlsym(module, procName);
  }
  if (symbol == nullptr) {
    RememberLoaderFailure(ERROR_PROC_NOT_FOUND, (standIn ? std::string("the stand-in module") : ModulePath(module)) +
                                                    " has no entry point " + procName);
  }
  return reinterpret_cast<FARPROC>(symbol);
}

}  // extern "C"
