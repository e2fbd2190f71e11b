// The alternate way to the table of contents: the operating system's
// CD-ROM device control, for users without an ASPI manager.
#pragma once

#include "disc_toc.h"

// Lists the CD-ROM drive letters and takes the user's choice.
// true: *selectedDrive is the chosen letter, C to Z. false: no drive could
// be chosen (printed).
bool ChooseCdDrive(char* selectedDrive);

// Reads the table of contents of drive selectedDrive into *toc and converts
// every track's start, and the lead-out's, from minutes, seconds and frames
// to an LBA.
// true: *toc holds the table. false: failure: its message on standard
// output, then the drive and the reason on standard error ("Drive D: no
// disc in the drive"), or a table that CheckTocBounds or CheckTocEntries
// refuses (its line printed).
bool ReadTocDeviceIo(char selectedDrive, DiscTocImage* toc);
