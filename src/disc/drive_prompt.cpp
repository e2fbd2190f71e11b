#include "drive_prompt.h"

#include "common/console.h"

#include <cstdio>

unsigned PromptForDrive(unsigned count, const char* firstDrive) {
  Print("\r\nPlease choose which CDROM to use.\r\n");
  // The characters after '9' carry on the count (':' is the tenth); end of
  // input gives a value below 1.
  const int typed = std::getchar();
  const int choice = typed - '0';
  if (choice >= 1 && choice <= static_cast<int>(count)) {
    return static_cast<unsigned>(choice);
  }
  if (typed == EOF || typed == '\n' || typed == '\r') {
    PrintError("No drive was typed: drive 1, %s, is used\r\n", firstDrive);
  } else if (typed > ' ' && typed < 0x7F) {
    PrintError("'%c' picks none of the %u drives: drive 1, %s, is used\r\n", typed, count, firstDrive);
  } else {
    PrintError("Character 0x%02X picks none of the %u drives: drive 1, %s, is used\r\n", static_cast<unsigned>(typed),
               count, firstDrive);
  }
  return 1;
}
