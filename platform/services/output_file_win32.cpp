// Outputs on Windows: a new file beside the final name, FlushFileBuffers,
// and MoveFileExA with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
// The disc-image code opens its files sharing them for reading only, so
// neither a delete-access open nor a move over such a file gets through:
// the system itself tells a file that a drive reads.
#include "output_file.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>

#include "output_file_system.h"

namespace {

std::string FolderOf(const std::string& path) {
  size_t end = path.find_last_of("/\\");
  if (end == std::string::npos) {
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  }
  return path.substr(0, end + 1);
}

int ErrnoFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

// Flushes the file at path to the disk through a handle of its own.
bool FlushPath(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  BOOL flushed = FlushFileBuffers(file);
  CloseHandle(file);
  return flushed != 0;
}

// Whether a process of that number is running; a number that cannot be
// looked at (another user's process) counts as alive.
bool ProcessAlive(DWORD pid) {
  if (pid == GetCurrentProcessId()) {
    return true;
  }
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) {
    return GetLastError() != ERROR_INVALID_PARAMETER;
  }
  DWORD code = 0;
  BOOL known = GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return !known || code == STILL_ACTIVE;
}

}  // namespace

int MayReplace(const std::string& path, bool* exists) {
  *exists = false;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : ErrnoFor(code);
  }
  *exists = true;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return kOutputNameIsFolder;
  }
  // Asking for delete access is what a replace needs: a reader that did
  // not share it (the disc-image code) makes this a sharing violation.
  HANDLE probe = CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return code == ERROR_SHARING_VIOLATION ? EBUSY : 0;
  }
  DWORD type = GetFileType(probe);
  CloseHandle(probe);
  if (type == FILE_TYPE_PIPE) {
    return kOutputNameIsFifo;
  }
  if (type == FILE_TYPE_CHAR) {
    return kOutputNameIsDevice;
  }
  return 0;
}

int StartWorking(OutputFile* out) {
  std::string folder = FolderOf(out->name);
  static unsigned counter = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string working;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    // The run's process number in the name tells a later run whether the
    // run that made the file is still alive.
    char tail[48];
    std::snprintf(tail, sizeof tail, ".morvane-%lx-%06lx", static_cast<unsigned long>(GetCurrentProcessId()),
                  (GetTickCount() ^ ++counter * 2654435761u) & 0xFFFFFFul);
    working = folder + tail;
    file = CreateFileA(working.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    return ErrnoFor(GetLastError());
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (stream == nullptr) {
    int error = errno != 0 ? errno : EIO;
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(file);
    }
    DeleteFileA(working.c_str());
    return error;
  }
  out->working = working;
  out->stream = stream;
  return 0;
}

int RemoveDeadTemporaries(const std::string& nameInFolder) {
  std::string folder = FolderOf(nameInFolder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + ".morvane-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return 0;
  }
  int removed = 0;
  do {
    // A run lock goes with its run's handle; only the temporary files
    // outlive a run that died.
    unsigned long pid = 0;
    int used = 0;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        std::sscanf(found.cFileName, ".morvane-%lx-%*6lx%n", &pid, &used) < 1 || found.cFileName[used] != '\0' ||
        ProcessAlive(static_cast<DWORD>(pid))) {
      continue;
    }
    if (DeleteFileA((folder + found.cFileName).c_str())) {
      ++removed;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return removed;
}

int SettleStream(FILE* stream) {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))))) {
    return ErrnoFor(GetLastError());
  }
  return 0;
}

int FlushWorking(OutputFile* out) {
  // Another writer (the encoder's VBR header) may have been at the file
  // since the stream closed.
  return FlushPath(out->working) ? 0 : ErrnoFor(GetLastError());
}

int MoveWorking(OutputFile* out, const std::string& path) {
  if (MoveFileExA(out->working.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return ErrnoFor(GetLastError());
}

void RemoveWorking(OutputFile* out) { DeleteFileA(out->working.c_str()); }

void CloseWorking(OutputFile*) {}
