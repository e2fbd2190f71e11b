// Image files on Windows: CreateFileA with a share mode that admits other
// readers only, positional ReadFile through an OVERLAPPED offset, and the
// folder listing of FindFirstFileA.
#include "disc_image/image_file.h"

#include <windows.h>

namespace disc_image {
namespace {

std::string SystemReason(DWORD code) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  if (length == 0) {
    return "error " + std::to_string(code);
  }
  return std::string(text, length);
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

FileOpen ImageFile::Open(const std::string& path, std::string* why) {
  Close();
  // A folder cannot be opened as a file at all: say what it is.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = "a folder";
    return FileOpen::NotRegular;
  }
  // FILE_SHARE_READ alone: while the drive holds the file, nobody can open
  // it for writing, and a file already open for writing is refused here.
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      *why = "another program has it open for writing";
      return FileOpen::CannotOpen;
    }
    *why = SystemReason(error);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileOpen::NotFound : FileOpen::CannotOpen;
  }
  // Pipes and devices (CON, NUL, COM1, \\.\pipe\...) open at once; their
  // type is what tells them from a file.
  const DWORD type = GetFileType(file);
  LARGE_INTEGER size;
  if (type != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    *why = type == FILE_TYPE_PIPE ? "a pipe" : type == FILE_TYPE_CHAR ? "a character device" : "a device";
    CloseHandle(file);
    return FileOpen::NotRegular;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  size_ = static_cast<uint64_t>(size.QuadPart);
  path_ = path;
  return FileOpen::Ok;
}

void ImageFile::Close() {
  if (handle_ == kNoHandle) {
    return;
  }
  CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

int64_t ImageFile::SystemRead(uint64_t offset, uint8_t* out, size_t length) const {
  // One ReadFile moves at most 4 GiB - 1; the caller asks again for more.
  const DWORD asked = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(length);
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), out, asked, &got, &at)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

char ImageListSeparator() { return ';'; }

std::string FolderOf(const std::string& path) {
  size_t end = path.find_last_of("/\\");
  if (end == std::string::npos) {
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  }
  return path.substr(0, end + 1);
}

size_t RootLength(const std::string& path) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return path.size() >= 3 && separator(path[2]) ? 3 : 2;
  }
  return !path.empty() && separator(path[0]) ? 1 : 0;
}

bool ListFolder(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    names->push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

}  // namespace disc_image
