// A stand-in until the module loader describes its failures: no text, so
// the program falls back on its own words for the error code.
#include "win32.h"

extern "C" DWORD WINAPI FormatMessageA(DWORD, LPCVOID, DWORD, DWORD, LPSTR, DWORD, va_list*) { return 0; }
