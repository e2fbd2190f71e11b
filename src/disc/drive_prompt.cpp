#include "drive_prompt.h"

#include "common/console.h"

#include <cstdio>

unsigned PromptForDrive(unsigned count) {
  Print("\r\nPlease choose which CDROM to use.\r\n");
  // The characters after '9' carry on the count (':' is the tenth); end of
  // input gives a value below 1.
  int choice = std::getchar() - '0';
  if (choice < 1 || choice > static_cast<int>(count)) {
    return 1;
  }
  return static_cast<unsigned>(choice);
}
