// The drive a run reads, as the user chose it, and its table of contents.
#pragma once

#include "aspi.h"
#include "disc_toc.h"

struct ChosenDrive {
  char SelectedDrive = 0;  // the alternate method's drive letter, C to Z
  AspiDrive Aspi;          // otherwise the ASPI device, which reads the sectors
};

// The table of contents of drive into *toc: with useAlternateMethod through
// the device control of its drive letter (ReadTocDeviceIo), otherwise
// through ASPI (ReadTocFromDevice).
// true: *toc holds a table that may be walked. false: failure, its
// messages printed.
bool ReadToc(bool useAlternateMethod, const ChosenDrive& drive, DiscTocImage* toc);
