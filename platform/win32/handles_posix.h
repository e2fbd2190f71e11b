// What the POSIX layer's files share about handles and errors. An event
// handle points to the event itself, so the program and every module (each
// with its own copy of this layer) understand the same handle; a device
// handle is one that CreateFileA keeps in its own list.
#pragma once

#include "win32.h"

extern "C" void SetLastErrorValue(DWORD error);

// Closes a handle made by CreateFileA; false when it is not one.
bool CloseDeviceHandle(HANDLE handle);

// Handles from CreateFileA not yet closed.
unsigned CountOpenDeviceHandles();

// Closes an event handle; false when it is not a live event.
bool CloseEventHandle(HANDLE handle);
