// The drive calls of the Windows interface, over the drive inventory: C: is
// a fixed drive and the CD-ROM drives take the letters from D: on. Each
// drive is reached through the same drive layer that the ASPI manager puts
// over it, so that a table of contents read this way waits for a drive that
// is still becoming ready as a system's CD-ROM driver does.
#include "cdrom/inventory.h"
#include "drive_layer/served_drive.h"
#include "win32/handles_posix.h"
#include "win32/seams_posix.h"
#include "win32/win32.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// "X:\" (or "X:") to the upper-case letter, or 0.
char RootLetter(const char* rootPath) {
  if (rootPath == nullptr || !std::isalpha(static_cast<unsigned char>(rootPath[0])) || rootPath[1] != ':') {
    return 0;
  }
  if (rootPath[2] != '\0' && !(rootPath[2] == '\\' && rootPath[3] == '\0')) {
    return 0;
  }
  return static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
}

// "\\.\X:" to the upper-case letter, or 0.
char DeviceLetter(const char* path) {
  if (path == nullptr || std::strncmp(path, "\\\\.\\", 4) != 0) {
    return 0;
  }
  const char* rest = path + 4;
  if (!std::isalpha(static_cast<unsigned char>(rest[0])) || rest[1] != ':' || rest[2] != '\0') {
    return 0;
  }
  return static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
}

// The layer over the drive with this letter, made at its first use and
// kept for the life of the process; nullptr when there is no such drive.
cdrom::Drive* LayeredDrive(char letter) {
  static std::mutex layersLock;
  static auto* layers = new std::map<char, std::unique_ptr<drive_layer::ServedDrive>>;
  std::lock_guard<std::mutex> guard(layersLock);
  auto found = layers->find(letter);
  if (found != layers->end()) {
    return found->second.get();
  }
  for (const cdrom::DriveSlot& slot : cdrom::Drives()) {
    if (slot.letter != letter) {
      continue;
    }
    drive_layer::LayerOptions options;
    options.readAhead = false;  // the device control reads no sectors
    options.tell = [](const std::string& line) {
      std::fprintf(stderr, "%s\r\n", line.c_str());
      std::fflush(stderr);
    };
    auto& layer = (*layers)[letter];
    layer = std::make_unique<drive_layer::ServedDrive>(*slot.drive, slot.source, options);
    return layer.get();
  }
  return nullptr;
}

}  // namespace

extern "C" {

DWORD WINAPI GetLogicalDrives(void) {
  if (win32_seams::drives != nullptr) {
    return win32_seams::drives->logicalDrives();
  }
  DWORD mask = 1u << 2;  // C:
  for (const cdrom::DriveSlot& slot : cdrom::Drives()) {
    if (slot.letter >= 'D' && slot.letter <= 'Z') {
      mask |= 1u << (slot.letter - 'A');
    }
  }
  return mask;
}

unsigned WINAPI GetDriveTypeA(LPCSTR rootPathName) {
  if (win32_seams::drives != nullptr) {
    return win32_seams::drives->driveType(rootPathName);
  }
  char letter = RootLetter(rootPathName);
  if (letter == 'C') {
    return DRIVE_FIXED;
  }
  if (letter != 0 && cdrom::DriveWithLetter(letter) != nullptr) {
    return DRIVE_CDROM;
  }
  return DRIVE_NO_ROOT_DIR;
}

// Only CD-ROM device paths ("\\.\X:") are opened here; the program opens
// its files through the C library.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                          DWORD, HANDLE) {
  char letter = DeviceLetter(fileName);
  bool exists = false;
  if (win32_seams::drives != nullptr) {
    exists = letter != 0 && win32_seams::drives->readToc != nullptr;
  } else {
    exists = letter != 0 && cdrom::DriveWithLetter(letter) != nullptr;
  }
  if (!exists) {
    SetLastErrorValue(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (creationDisposition != OPEN_EXISTING || (desiredAccess & ~GENERIC_READ) != 0) {
    SetLastErrorValue(ERROR_ACCESS_DENIED);  // a CD-ROM device is opened for reading only
    return INVALID_HANDLE_VALUE;
  }
  return OpenDeviceHandle(letter);
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID, DWORD, LPVOID outBuffer, DWORD outBufferSize,
                            LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  char letter = DeviceHandleLetter(device);
  if (letter == 0) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (ioControlCode != IOCTL_CDROM_READ_TOC || overlapped != nullptr) {
    SetLastErrorValue(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Windows wants room for the header and at least one entry.
  if (outBuffer == nullptr || outBufferSize < 12) {
    SetLastErrorValue(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* toc = static_cast<BYTE*>(outBuffer);
  size_t length = outBufferSize < 804 ? outBufferSize : 804;
  BOOL answered = FALSE;
  if (win32_seams::drives != nullptr) {
    answered = win32_seams::drives->readToc(letter, toc, static_cast<DWORD>(length));
    if (!answered) {
      SetLastErrorValue(ERROR_NOT_READY);
    }
  } else {
    cdrom::Drive* drive = LayeredDrive(letter);
    uint32_t error = ERROR_NOT_READY;
    answered = drive != nullptr && drive->ReadTocMsf(toc, length, &error);
    if (!answered) {
      SetLastErrorValue(error);
    }
  }
  if (!answered) {
    return FALSE;
  }
  if (bytesReturned != nullptr) {
    size_t filled = 2 + ((static_cast<size_t>(toc[0]) << 8) | toc[1]);
    *bytesReturned = static_cast<DWORD>(filled < length ? filled : length);
  }
  return TRUE;
}

}  // extern "C"
