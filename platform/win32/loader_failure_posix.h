// Why the last module of this thread did not load: LoadLibraryA and
// GetProcAddress remember it, FormatMessageA gives it back.
#pragma once

#include "win32.h"

#include <string>

// Sets GetLastError to code and remembers text for it.
void RememberLoaderFailure(DWORD code, const std::string& text);

// The text remembered with code by this thread's last failure, or "" when
// that failure had another code or there was none.
std::string LoaderFailureText(DWORD code);
