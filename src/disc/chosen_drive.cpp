/*
 * Hands the table read to one of two readers and returns its result unchanged.
 */
#include "chosen_drive.h"

#include "alternate_toc.h"

bool ReadToc(bool useAlternateMethod, const ChosenDrive& drive, DiscTocImage* toc) {
  if (useAlternateMethod) {
    return ReadTocDeviceIo(drive.SelectedDrive, toc);
  }
  return ReadTocFromDevice(drive.Aspi, toc);
}
