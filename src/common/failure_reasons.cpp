/*
 * Turns error codes into the words of a failure message and prints them after the name of the file
 * or library concerned. File errors are errno values or kOutputName reasons; drive and library
 * errors are Windows codes. For a drive, the words chosen here come first and the system's text
 * second; for a library it is the other way round. Both end at the bare number when neither has
 * words.
 */
#include "common/failure_reasons.h"

#include "common/console.h"
#include "services/output_file.h"
#include "win32/win32.h"

#include <cerrno>
#include <cstring>

namespace {

// The system's text for code, without the line end it comes with; "" when
// it has none.
std::string SystemText(unsigned long code) {
  char text[1024];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  // FormatMessageA gives 0 when it has no text for the code or the text does not fit. The empty
  // string tells the callers to fall back.
  if (length == 0 || length >= sizeof text) {
    return std::string();
  }
  std::string words(text, length);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
    words.pop_back();
  }
  return words;
}

// "Windows error N" when nothing better is known.
std::string WordsOrNumber(const std::string& words, unsigned long code) {
  return words.empty() ? "Windows error " + std::to_string(code) : words;
}

constexpr unsigned long kErrorIoDevice = 1117;
constexpr unsigned long kErrorUnrecognizedMedia = 1785;

}  // namespace

std::string FileReasonWords(int error) {
  // The kOutputName reasons travel in the same int as errno values, so each must differ from any
  // errno that a file call can give, or that error would get the wrong words.
  switch (error) {
    case EBUSY:
      return "it is a file of the disc image being read, and is left as it is";
    case kOutputNameMayBeInput:
      return "it may be a file of the disc image being read, seen through a mount that cannot tell, and is left as "
             "it is";
    case kOutputNameIsFolder:
      return "it is a folder, and is left as it is";
    case kOutputNameIsFifo:
      return "it is a FIFO, and is left as it is";
    case kOutputNameIsSocket:
      return "it is a socket, and is left as it is";
    case kOutputNameIsDevice:
      return "it is a device, and is left as it is";
    default:
      return std::strerror(error);
  }
}

void PrintFileReason(const char* path, int error) { PrintError("%s: %s\r\n", path, FileReasonWords(error).c_str()); }

std::string DriveErrorWords(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "no such drive";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_NOT_READY:
      return "no disc in the drive";
    case kErrorIoDevice:
      return "the drive failed the request";
    case kErrorUnrecognizedMedia:
      return "the disc in the drive cannot be read (unknown format)";
    default:
      return WordsOrNumber(SystemText(code), code);
  }
}

void PrintLoadReason(const char* libraryName) {
  // Read before anything else, since a later system call may replace it. For the same reason a
  // caller must come here straight after the failed load.
  DWORD code = GetLastError();
  // The loader's own text says which files it looked for and why none
  // loaded; these words for the code are only the fall-back.
  std::string text = SystemText(code);
  if (text.empty()) {
    switch (code) {
      case ERROR_MOD_NOT_FOUND:
        text = "the module was not found";
        break;
      case ERROR_PROC_NOT_FOUND:
        text = "an entry point is missing";
        break;
      case ERROR_BAD_EXE_FORMAT:
        text = "not a module for this machine";
        break;
      default:
        // Empty words force the number: code 5 gives "Windows error 5".
        text = WordsOrNumber("", code);
        break;
    }
  }
  PrintError("%s: %s\r\n", libraryName, text.c_str());
}
