// The second line of a failure: beside the message that says what failed,
// one line on standard error that names the file, library or drive and the
// system's reason.
#pragma once

#include <string>

// "PATH: REASON\r\n" for a file that could not be created or written, from
// the errno value error (or an output layer's kOutputName* reason); for
// EBUSY the reason is that the file belongs to the disc image being read,
// which is left as it is.
void PrintFileReason(const char* path, int error);

// The REASON of PrintFileReason.
std::string FileReasonWords(int error);

// "NAME: REASON\r\n" for a library that LoadLibraryA did not load, from
// GetLastError: the system's text for it, or these words when it has none.
void PrintLoadReason(const char* libraryName);

// Words for an error code (GetLastError) of the drive calls: ours for the
// codes that a CD-ROM device gives, else the system's text, else the number.
std::string DriveErrorWords(unsigned long code);
