#include "file_names.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

bool IsWindowsDevicePrefix(const char* prefix) {
  const char* name = prefix;
  if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    name += 2;
  }
  // Windows takes the part before the first dot as the device, whatever
  // extension follows. Only the cue sheet can meet one that way: the track
  // files put two digits after the prefix ("COM" + "01.iso" is a file),
  // but "NUL" + ".cue" is the device.
  const size_t length = std::strcspn(name, ".");
  char base[8] = {0};
  if (length < 3 || length > 7) {
    return false;
  }
  for (size_t k = 0; k < length; ++k) {
    base[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[k])));
  }
  // The console's own two. Windows also reserves COM0, LPT0 and COM or LPT
  // with a superscript digit, but Wine makes files of them, as Windows 11
  // does of some: those stay files here.
  if (std::strcmp(base, "CONIN$") == 0 || std::strcmp(base, "CONOUT$") == 0) {
    return true;
  }
  if (length > 4) {
    return false;
  }
  if (length == 3) {
    for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
      if (std::strcmp(base, device) == 0) {
        return true;
      }
    }
    return false;
  }
  return (std::strncmp(base, "COM", 3) == 0 || std::strncmp(base, "LPT", 3) == 0) && base[3] >= '1' && base[3] <= '9';
}
