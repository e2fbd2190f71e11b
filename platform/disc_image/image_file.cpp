// What every system shares: whole reads out of single system reads, and
// the faults that tests put in their way.
#include "disc_image/image_file.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace disc_image {
namespace {

struct Fault {
  std::string path;
  uint64_t offset;
  FileFault fault;
};

std::mutex faultLock;
std::vector<Fault> faults;
std::atomic<bool> anyFaults{false};

// What the faults make of a read of length bytes at offset: false for a
// read error; otherwise *length may be cut short.
bool ApplyFaults(const std::string& path, uint64_t offset, size_t* length) {
  if (!anyFaults.load(std::memory_order_acquire)) {
    return true;
  }
  std::lock_guard<std::mutex> hold(faultLock);
  for (const Fault& f : faults) {
    if (f.path != path || f.offset < offset || f.offset - offset >= *length) {
      continue;
    }
    if (f.fault == FileFault::IoError) {
      return false;
    }
    // A short read returns something: a read that starts at the byte
    // itself goes through.
    if (f.offset > offset) {
      *length = static_cast<size_t>(f.offset - offset);
    }
  }
  return true;
}

}  // namespace

ImageFile::ImageFile(ImageFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), size_(other.size_), path_(std::move(other.path_)) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    size_ = other.size_;
    path_ = std::move(other.path_);
  }
  return *this;
}

int64_t ImageFile::ReadAt(uint64_t offset, uint8_t* out, size_t length) const {
  size_t done = 0;
  while (done < length) {
    size_t asked = length - done;
    if (!ApplyFaults(path_, offset + done, &asked)) {
      return -1;
    }
    const int64_t got = SystemRead(offset + done, out + done, asked);
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

void InjectFileFault(const std::string& path, uint64_t offset, FileFault fault) {
  std::lock_guard<std::mutex> hold(faultLock);
  faults.push_back({path, offset, fault});
  anyFaults.store(true, std::memory_order_release);
}

void ClearFileFaults() {
  std::lock_guard<std::mutex> hold(faultLock);
  faults.clear();
  anyFaults.store(false, std::memory_order_release);
}

}  // namespace disc_image
