// The Windows calls the program is written against. On Windows this is the
// real <windows.h>; everywhere else our own POSIX layer provides the same
// calls with the same signatures, so the program's code is one and the same.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#include <ntddcdrm.h>  // IOCTL_CDROM_READ_TOC
#else

#include <cstdarg>
#include <cstdint>

#define WINAPI

typedef uint32_t DWORD;
typedef uint32_t* LPDWORD;
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef const void* LPCVOID;
typedef struct Win32Overlapped* LPOVERLAPPED;
typedef struct Win32SecurityAttributes* LPSECURITY_ATTRIBUTES;
typedef long (*FARPROC)();

#define TRUE 1
#define FALSE 0
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_FAILED 0xFFFFFFFFu
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

#define IOCTL_CDROM_READ_TOC 0x00024000u

#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_READY 21u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_BAD_EXE_FORMAT 193u

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

extern "C" {

// Process and time.
DWORD WINAPI GetVersion(void);
DWORD WINAPI GetTickCount(void);
DWORD WINAPI GetLastError(void);

// The text of an error code (FORMAT_MESSAGE_FROM_SYSTEM, with or without
// FORMAT_MESSAGE_IGNORE_INSERTS; source, language and arguments unused),
// ended by "\r\n" as Windows ends it, into buffer (size bytes, the text and
// its terminating 0). For the code of this thread's last module that did
// not load, the text names the file(s) looked for and why each failed.
// Returns the text's length; 0 for a code it has no text for, or a buffer
// too small (GetLastError then ERROR_INSUFFICIENT_BUFFER).
DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                            va_list* arguments);

// Modules: "NAME.DLL" is looked for as name.so beside the program, then in
// ../lib/morvane/ beside it, then through the system's dlopen search. The
// first of those files that exists is the one loaded: a file that is not a
// whole module for this machine (empty, cut short, another machine's, not
// ELF, a folder, a FIFO or a device) is refused at once, never waited on.
// A failure sets GetLastError (ERROR_MOD_NOT_FOUND, ERROR_BAD_EXE_FORMAT,
// ERROR_ACCESS_DENIED, ERROR_PROC_NOT_FOUND) and FormatMessageA tells why.
HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);

// Events: manual or auto reset, signalled or not; they work across module
// boundaries, since a handle carries its kernel object and nothing else.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL WINAPI CloseHandle(HANDLE handle);

// Drives: C: is a fixed drive, the CD-ROM drives of the inventory take the
// letters from D: on.
DWORD WINAPI GetLogicalDrives(void);
unsigned WINAPI GetDriveTypeA(LPCSTR rootPathName);
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                          HANDLE templateFile);
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                            DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
}

#endif
