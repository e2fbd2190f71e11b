// FormatMessageA for the codes this layer sets. The loader's own failures
// carry their detail (which file, and why); other codes get Windows' plain
// sentence.
#include "handles_posix.h"
#include "loader_failure_posix.h"

#include <cstring>
#include <string>

namespace {

// Gives the sentence without its line end, which FormatMessageA adds; nullptr for an unlisted code
// makes that call fail with 317.
const char* PlainText(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_INVALID_HANDLE:
      return "The handle is invalid.";
    case 8u:
      return "Not enough memory resources are available to process this command.";
    case ERROR_NOT_READY:
      return "The device is not ready.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect.";
    case ERROR_INSUFFICIENT_BUFFER:
      return "The data area passed to a system call is too small.";
    case ERROR_MOD_NOT_FOUND:
      return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND:
      return "The specified procedure could not be found.";
    case ERROR_BAD_EXE_FORMAT:
      return "The file is not a valid module for this system.";
    case 1117u:
      return "The request could not be performed because of an I/O device error.";
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                                       va_list*) {
  // Other flag bits are ignored: buffer is taken as the caller's own array of size bytes.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
    SetLastErrorValue(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The remembered detail is asked for first, because PlainText also knows codes such as
  // ERROR_MOD_NOT_FOUND and would hide which file failed.
  std::string text = LoaderFailureText(messageId);
  if (text.empty()) {
    const char* plain = PlainText(messageId);
    if (plain == nullptr) {
      SetLastErrorValue(317u);  // ERROR_MR_MID_NOT_FOUND: no text for this code
      return 0;
    }
    text = plain;
  }
  text += "\r\n";
  // size must cover the terminating zero, which the returned length leaves out: "Access is
  // denied." is 17 characters, 19 with the line end, so it needs a size of 20 and returns 19. A
  // smaller buffer is left untouched.
  if (text.size() + 1 > size) {
    SetLastErrorValue(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}
