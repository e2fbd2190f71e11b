// What the POSIX layer's files share about handles and errors. An event
// handle points to the event itself, so the program and every module (each
// with its own copy of this layer) understand the same handle; a device
// handle is one that CreateFileA keeps in its own list.
#pragma once

#include "win32.h"

extern "C" void SetLastErrorValue(DWORD error);

// A new device handle for the drive with this letter (CreateFileA's).
HANDLE OpenDeviceHandle(char letter);

// The letter of an open device handle; 0 when the handle is no open device
// handle (closed, an event, null, INVALID_HANDLE_VALUE).
char DeviceHandleLetter(HANDLE handle);

// Closes a handle made by OpenDeviceHandle; false when it is not one.
bool CloseDeviceHandle(HANDLE handle);

// Handles from CreateFileA not yet closed.
unsigned CountOpenDeviceHandles();

// Closes an event handle; false when it is not a live event.
bool CloseEventHandle(HANDLE handle);
