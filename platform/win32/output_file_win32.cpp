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

struct OutputFile {
  std::string name;
  std::string working;
  FILE* stream = nullptr;
  bool replaces = false;
};

namespace {

std::string FolderOf(const std::string& path) {
  size_t end = path.find_last_of("/\\");
  if (end == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  return path.substr(0, end + 1);
}

int ErrnoFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    default: return EIO;
  }
}

// 0: path may be replaced (*exists says whether something is there);
// otherwise the refusal.
int MayReplace(const std::string& path, bool* exists) {
  *exists = false;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : ErrnoFor(code);
  }
  *exists = true;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kOutputNameIsFolder;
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
  if (type == FILE_TYPE_PIPE) return kOutputNameIsFifo;
  if (type == FILE_TYPE_CHAR) return kOutputNameIsDevice;
  return 0;
}

void Release(OutputFile* out) {
  if (out->stream != nullptr) fclose(out->stream);
  delete out;
}

// Flushes the file at path to the disk through a handle of its own.
bool FlushPath(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BOOL flushed = FlushFileBuffers(file);
  CloseHandle(file);
  return flushed != 0;
}

int Move(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return ErrnoFor(GetLastError());
}

}  // namespace

OutputFile* BeginOutput(const char* name) {
  bool exists = false;
  if (int refusal = MayReplace(name, &exists)) {
    errno = refusal;
    return nullptr;
  }
  std::string folder = FolderOf(name);
  static unsigned counter = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string working;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    char tail[32];
    std::snprintf(tail, sizeof tail, ".morvane-%06lx",
                  (GetTickCount() ^ (GetCurrentProcessId() << 8) ^ ++counter * 2654435761u) & 0xFFFFFFul);
    working = folder + tail;
    file = CreateFileA(working.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    errno = ErrnoFor(GetLastError());
    return nullptr;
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
    errno = error;
    return nullptr;
  }
  OutputFile* out = new OutputFile;
  out->name = name;
  out->working = working;
  out->stream = stream;
  out->replaces = exists;
  return out;
}

FILE* OutputStream(OutputFile* out) { return out->stream; }

const char* OutputWorkingPath(const OutputFile* out) { return out->working.c_str(); }

bool OutputReplacesAFile(const OutputFile* out) { return out->replaces; }

int EndOutputWrites(OutputFile* out) {
  if (out->stream == nullptr) return 0;
  int error = 0;
  if (fflush(out->stream) != 0) error = errno != 0 ? errno : EIO;
  if (error == 0 && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out->stream))))) {
    error = ErrnoFor(GetLastError());
  }
  if (fclose(out->stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  out->stream = nullptr;
  return error;
}

int CommitOutput(OutputFile* out) {
  if (int error = EndOutputWrites(out)) return error;
  // Another writer (the encoder's VBR header) may have been at the file
  // since the stream closed.
  if (!FlushPath(out->working)) return ErrnoFor(GetLastError());
  bool exists = false;
  if (int refusal = MayReplace(out->name, &exists)) return refusal;
  if (int error = Move(out->working, out->name)) return error;
  Release(out);
  return 0;
}

int KeepPartial(OutputFile* out, std::string* keptAs) {
  EndOutputWrites(out);
  std::string part = out->name + ".part";
  bool exists = false;
  int error = MayReplace(part, &exists);
  if (error == 0) error = Move(out->working, part);
  if (error != 0) {
    DeleteFileA(out->working.c_str());
  } else {
    *keptAs = part;
  }
  Release(out);
  return error;
}

void AbandonOutput(OutputFile* out) {
  EndOutputWrites(out);
  DeleteFileA(out->working.c_str());
  Release(out);
}
