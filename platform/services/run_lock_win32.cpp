// The run lock on Windows: the lock file opened with no sharing at all and
// deleted when its handle closes, which the system does for a process that
// crashed as well.
#include "run_lock.h"

#include <windows.h>

namespace {

HANDLE held = INVALID_HANDLE_VALUE;

std::string SystemWords(DWORD code) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  std::string words(text, length < sizeof text ? length : 0);
  while (!words.empty() &&
         (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? "Windows error " + std::to_string(code) : words;
}

}  // namespace

RunLockState TakeRunLock(const char* prefix, std::string* reason) {
  std::string path = RunLockName(prefix);
  // A run that is just letting go of its lock holds it for a moment more.
  for (int attempt = 0; attempt < 20; ++attempt) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      held = file;
      return RunLockState::Held;
    }
    DWORD code = GetLastError();
    if (code != ERROR_SHARING_VIOLATION) {
      *reason = path + ": " + SystemWords(code);
      return RunLockState::Unavailable;
    }
    Sleep(5);
  }
  return RunLockState::Busy;
}

void ReleaseRunLock() {
  if (held == INVALID_HANDLE_VALUE) {
    return;
  }
  CloseHandle(held);
  held = INVALID_HANDLE_VALUE;
}

std::u32string NameCodePoints(const std::string& name) {
  std::u32string points;
  if (name.empty()) {
    return points;
  }
  int size = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size <= 0 || MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), &wide[0], size) != size) {
    for (unsigned char byte : name) {
      points += static_cast<char32_t>(byte < 0x80 ? byte : 0x110000 + byte);
    }
    return points;
  }
  for (size_t k = 0; k < wide.size(); ++k) {
    char32_t c = static_cast<char16_t>(wide[k]);
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < wide.size() && wide[k + 1] >= 0xDC00 && wide[k + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[k + 1]) - 0xDC00);
      ++k;
    }
    points += c;
  }
  return points;
}
