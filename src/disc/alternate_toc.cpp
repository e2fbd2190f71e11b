// Placeholder until the device-control reader lands: no drive is found.
#include "alternate_toc.h"

#include "common/console.h"

char SelectedDrive = 0;

int ChooseCdDrive() {
  Print("Could not locate any CD-ROM drives.\r\n");
  return 1;
}

int ReadTocDeviceIo() { return 2; }
