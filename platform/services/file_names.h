// What the system makes of a name the program writes to.
#pragma once

// true when a file named prefix + anything (PREFIX.cue, PREFIX01.iso, ...)
// would be a device of the system rather than a file: on Windows the names
// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$ and CONOUT$ in any case, alone or before
// a dot ("nul.txt", "Com1.x"), after an optional drive part ("C:nul");
// never on POSIX systems, where a name in the current folder is a file.
bool PrefixNamesADevice(const char* prefix);

// The Windows rule above on any system, for its tests.
bool IsWindowsDevicePrefix(const char* prefix);
