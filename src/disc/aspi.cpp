// Placeholder until the ASPI layer lands: the manager is never found.
#include "aspi.h"

#include "alternate_toc.h"
#include "app/options.h"
#include "common/console.h"

CdDeviceList CdDeviceTable;
CdDevice SelectedDevice;

uint8_t InitAspi() { return 1; }
void ScanCdDevices() {}
int32_t QueryDeviceType(uint32_t, uint32_t, uint32_t) { return -1; }

int ChooseAspiDevice() {
  Print("ASPI error - aborting\r\n");
  return 1;
}

int ReadToc() { return UseAlternateMethod ? ReadTocDeviceIo() : ReadTocAspi(); }
int ReadTocAspi() { return 0; }
int ReadSector(void*, int32_t, int32_t) { return 0; }
