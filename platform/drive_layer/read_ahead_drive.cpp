#include "read_ahead_drive.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace drive_layer {

ReadAheadDrive::ReadAheadDrive(cdrom::Drive& drive) : drive_(drive) {}

ReadAheadDrive::~ReadAheadDrive() {
  {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [this] { return ahead_.state != BlockState::Reading; });
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

uint32_t ReadAheadDrive::SectorsPerBlock(const ReadCdShape& shape) const {
  size_t bytes = kLargestReadAhead;
  const size_t limit = drive_.LargestTransfer();
  if (limit != 0 && limit < bytes) bytes = limit;
  uint32_t sectors = static_cast<uint32_t>(std::max<size_t>(1, bytes / shape.sectorBytes));
  const uint32_t systemLimit = sectorLimit_.load(std::memory_order_relaxed);
  if (systemLimit != 0 && systemLimit < sectors) sectors = systemLimit;
  return sectors;
}

void ReadAheadDrive::ReadBlock(const ReadCdShape& shape, uint32_t first, uint32_t count, Block* block) {
  for (;;) {
    uint8_t cdb[kReadCdLength];
    BuildReadCd(shape, first, count, cdb);
    block->bytes.resize(static_cast<size_t>(count) * shape.sectorBytes);
    cdrom::CommandResult result = drive_.Execute(cdb, sizeof cdb, block->bytes.data(), block->bytes.size());
    block->first = first;
    block->count = count;
    if (result.status == cdrom::kStatusGood) {
      block->state = BlockState::Ready;
      return;
    }
    if (result.transport == cdrom::Transport::TooLong && count > 1) {
      count /= 2;
      sectorLimit_.store(count, std::memory_order_relaxed);  // for the blocks to come
      continue;
    }
    block->state = BlockState::Refused;
    return;
  }
}

void ReadAheadDrive::DropLocked(std::unique_lock<std::mutex>& lock) {
  // A block being read cannot be called back from the drive: let it land.
  changed_.wait(lock, [this] { return ahead_.state != BlockState::Reading; });
  reading_ = false;
  current_.state = BlockState::Empty;
  ahead_.state = BlockState::Empty;
  readSingly_ = 0;
}

void ReadAheadDrive::ReadAheadFrom(uint32_t first) {
  if (!reader_.joinable()) reader_ = std::thread(&ReadAheadDrive::RunReader, this);
  ahead_.first = first;
  ahead_.count = SectorsPerBlock(shape_);
  ahead_.state = BlockState::Reading;
  changed_.notify_all();
}

void ReadAheadDrive::RunReader() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    // Reading with nobody at it: a block handed over by ReadAheadFrom.
    changed_.wait(lock, [this] { return stopping_ || ahead_.state == BlockState::Reading; });
    if (stopping_) return;
    // The block is the thread's while it is Reading: the caller waits for
    // it to change before looking.
    const ReadCdShape shape = shape_;
    Block block;
    block.bytes.swap(ahead_.bytes);
    const uint32_t first = ahead_.first;
    const uint32_t count = ahead_.count;
    lock.unlock();
    ReadBlock(shape, first, count, &block);
    lock.lock();
    ahead_.first = block.first;
    ahead_.count = block.count;
    ahead_.bytes.swap(block.bytes);
    ahead_.state = block.state;
    changed_.notify_all();
  }
}

cdrom::CommandResult ReadAheadDrive::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  std::lock_guard<std::mutex> caller(callers_);
  ReadCdShape shape;
  uint32_t lba = 0;
  const bool oneSector = OneSectorReadCd(cdb, cdbLength, dataLength, &shape, &lba);
  std::unique_lock<std::mutex> lock(lock_);
  if (!oneSector || !reading_ || shape != shape_ || lba != next_) {
    DropLocked(lock);
    if (!oneSector) {
      lock.unlock();
      return drive_.Execute(cdb, cdbLength, data, dataLength);
    }
    reading_ = true;
    shape_ = shape;
  }
  next_ = lba + 1;

  if (lba < readSingly_) {
    lock.unlock();
    return drive_.Execute(cdb, cdbLength, data, dataLength);
  }
  if (!current_.Holds(lba)) {
    if (ahead_.state != BlockState::Empty && ahead_.first == lba) {
      changed_.wait(lock, [this] { return ahead_.state != BlockState::Reading; });
      std::swap(current_, ahead_);
      ahead_.state = BlockState::Empty;
    } else {
      // Nothing read for this sector yet: its block is read here and now.
      changed_.wait(lock, [this] { return ahead_.state != BlockState::Reading; });
      current_.state = BlockState::Empty;
      const uint32_t count = SectorsPerBlock(shape_);
      lock.unlock();
      ReadBlock(shape_, lba, count, &current_);
      lock.lock();
    }
    if (current_.state == BlockState::Refused) {
      readSingly_ = current_.first + current_.count;
      current_.state = BlockState::Empty;
      lock.unlock();
      return drive_.Execute(cdb, cdbLength, data, dataLength);
    }
    ReadAheadFrom(current_.first + current_.count);
  }
  cdrom::CommandResult served;
  served.transferred = shape_.sectorBytes;
  std::memcpy(data, current_.bytes.data() + static_cast<size_t>(lba - current_.first) * shape_.sectorBytes,
              shape_.sectorBytes);
  return served;
}

bool ReadAheadDrive::ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) {
  std::lock_guard<std::mutex> caller(callers_);
  {
    std::unique_lock<std::mutex> lock(lock_);
    DropLocked(lock);
  }
  return drive_.ReadTocMsf(toc, length, errorCode);
}

}  // namespace drive_layer
