#include "output_file.h"

#include <windows.h>

#include <cerrno>

FILE* OpenOutputFile(const char* name) {
  // The disc-image code opens its files sharing them for reading only, so
  // the system refuses a writer with a sharing violation.
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr && GetLastError() == ERROR_SHARING_VIOLATION) {
    errno = EBUSY;
  }
  return file;
}
