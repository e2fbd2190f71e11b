// The one way the disc-image code reaches files: opening a file for
// reading, its size, reads at an offset, and the path rules of the system
// (how a list of images is separated, where a path's folder ends, how a
// folder is listed). One implementation per system: image_file_posix.cpp
// and image_file_win32.cpp.
//
// Every file is opened so that no program can write or replace it while a
// drive reads it: on POSIX read-only and under a shared flock(); on Windows
// with a share mode that lets readers in and keeps writers and deleters
// out. The file stays open, and so locked, until it is closed. The
// program's outputs (platform/services/output_file.h) never replace such a
// file: they find it by its lock, and on POSIX also among the files the
// process holds open read-only, by device and inode or, through a FUSE or
// overlay mount that shows it under others, by size, time and both ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace disc_image {

enum class FileOpen {
  Ok,
  NotFound,    // no such file (or a folder on its way does not exist)
  CannotOpen,  // it exists but cannot be opened or locked
  NotRegular,  // a folder, FIFO, socket or device: nothing is read from it
};

class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile() { Close(); }
  ImageFile(ImageFile&& other) noexcept;
  ImageFile& operator=(ImageFile&& other) noexcept;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens path for reading, without waiting on a FIFO or a device, and
  // refuses anything but a regular file. Ok: the file is open and locked
  // for reading. NotRegular: *why names what it is ("a folder", "a FIFO",
  // "a socket", "a character device", ...). NotFound, CannotOpen: *why is
  // the system's reason ("No such file or directory", ...). Nothing is
  // left open but on Ok.
  FileOpen Open(const std::string& path, std::string* why);

  bool IsOpen() const { return handle_ != kNoHandle; }

  // The file's length when it was opened.
  uint64_t Size() const { return size_; }

  // The path the file was opened by.
  const std::string& Path() const { return path_; }

  // Reads length bytes from offset on, as many system reads as that takes.
  // Returns the bytes read: length, or fewer when the file ends first;
  // -1 on a read error. Safe to call from several threads at once.
  int64_t ReadAt(uint64_t offset, uint8_t* out, size_t length) const;

  // Closes the file (and so drops its lock); nothing when it is not open.
  void Close();

 private:
  static constexpr intptr_t kNoHandle = -1;

  // One system read at offset: the bytes read (0 at the end of the file),
  // or -1 on an error. Interrupted reads are repeated inside.
  int64_t SystemRead(uint64_t offset, uint8_t* out, size_t length) const;

  intptr_t handle_ = kNoHandle;  // a file descriptor, or a Windows HANDLE
  uint64_t size_ = 0;
  std::string path_;
};

// Faults for tests, chosen at run time: every read of the file opened by
// path that covers byte offset fails as a read error (IoError), or stops
// just before that byte, as a system read may (ShortRead: the caller has
// to ask again for the rest). They hold until cleared.
enum class FileFault { IoError, ShortRead };
void InjectFileFault(const std::string& path, uint64_t offset, FileFault fault);
void ClearFileFaults();

// Path rules of this system.

// What separates the disc images of VIRTUAL_CDROMS: ':' on POSIX, ';' on
// Windows (where ':' follows a drive letter).
char ImageListSeparator();

// The folder part of path, up to and including its last separator; "" for
// a name in the current folder.
std::string FolderOf(const std::string& path);

// How many leading characters of path name a root rather than a folder
// below the current one ("/" on POSIX; "C:/", "C:" or "/" on Windows); 0
// for a relative path.
size_t RootLength(const std::string& path);

// The names in folder ("" for the current one), "." and ".." among them.
// false when the folder cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>* names);

}  // namespace disc_image
