// The alternate way to the table of contents: the operating system's
// CD-ROM device control, for users without an ASPI manager.
#pragma once

// The chosen drive letter, C to Z.
extern char SelectedDrive;

// Lists the CD-ROM drive letters and takes the user's choice.
// 0: SelectedDrive is set. 1: no drive could be chosen (printed).
int ChooseCdDrive();

// Reads the table of contents of SelectedDrive into DiscToc and converts
// every track's start, and the lead-out's, from minutes, seconds and frames
// to an LBA.
// 1: success. 2: failure: its message on standard output, then the drive
// and the reason on standard error ("Drive D: no disc in the drive"), or
// a table that CheckTocBounds or CheckTocEntries refuses (its line printed).
int ReadTocDeviceIo();
