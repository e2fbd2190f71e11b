#include "read_ahead_drive.h"

#include "scsi/mmc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace drive_layer {

// The std::thread constructor reports a refused thread by throwing system_error; turned into false
// here, it lets Execute carry on without a thread.
bool StartThread(std::thread* thread, std::function<void()> body) {
  try {
    *thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

ReadAheadDrive::ReadAheadDrive(cdrom::Drive& drive, std::function<void(const std::string&)> tell,
                               ThreadStarter startThread, ReadableRunFrom readableRun)
    : drive_(drive),
      readableRun_(std::move(readableRun)),
      tell_(std::move(tell)),
      startThread_(std::move(startThread)) {
  if (!tell_) {
    tell_ = [](const std::string& line) {
      std::fprintf(stderr, "wnaspi32: %s\n", line.c_str());
      std::fflush(stderr);
    };
  }
}

ReadAheadDrive::~ReadAheadDrive() {
  {
    std::unique_lock<std::mutex> lock(lock_);
    DropLocked(lock);
    // Set under lock_, so that the reader cannot test the flag, miss the change and then sleep
    // through the notification.
    stopping_ = true;
  }
  changed_.notify_all();
  // reader_ is joinable only if a block was ever worth reading ahead; destroying a joinable
  // std::thread would end the process.
  if (reader_.joinable()) {
    reader_.join();
  }
}

uint32_t ReadAheadDrive::SectorsPerBlock(const ReadCdShape& shape, uint32_t first) const {
  size_t bytes = kLargestReadAhead;
  const size_t limit = drive_.LargestTransfer();
  if (limit != 0 && limit < bytes) {
    bytes = limit;
  }
  // With 2352-byte sectors 65536 bytes give 27 sectors, with 2048-byte ones 32. If readableRun_
  // then reports 10 sectors left, the block is cut to 10; if it reports 0, it is still 1.
  uint32_t sectors = static_cast<uint32_t>(std::max<size_t>(1, bytes / shape.sectorBytes));
  const uint32_t systemLimit = sectorLimit_.load(std::memory_order_relaxed);
  if (systemLimit != 0 && systemLimit < sectors) {
    sectors = systemLimit;
  }
  // A block into the gap after a session would be refused whole; one that
  // starts in the gap is refused as the one sector it is.
  if (readableRun_) {
    sectors = std::max<uint32_t>(1, std::min(sectors, readableRun_(first)));
  }
  return sectors;
}

bool ReadAheadDrive::WorthOverlapping(std::chrono::steady_clock::duration taken) {
  // The times form a ring of four. known keeps the slots not yet filled, which hold zero, out of
  // the minimum. After blocks of 900 and 150 microseconds the answer is false, and it stays so
  // until the 150 is overwritten four blocks later.
  recentTimes_[timedBlocks_++ % kBlocksTimed] = taken;
  const size_t known = std::min(timedBlocks_, kBlocksTimed);
  return *std::min_element(recentTimes_, recentTimes_ + known) >= kWorthOverlapping;
}

// Runs without lock_, so the caller must be the only user of *block and of the drive. The time
// returned includes the tries that were too long.
std::chrono::steady_clock::duration ReadAheadDrive::ReadBlock(const ReadCdShape& shape, uint32_t first, uint32_t count,
                                                              Block* block) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    uint8_t cdb[scsi::kReadCdLength];
    BuildReadCd(shape, first, count, cdb);
    block->bytes.resize(static_cast<size_t>(count) * shape.sectorBytes);
    cdrom::CommandResult result = drive_.Execute(cdb, sizeof cdb, block->bytes.data(), block->bytes.size());
    block->first = first;
    block->count = count;
    if (result.status == cdrom::kStatusGood) {
      block->state = BlockState::Ready;
      return std::chrono::steady_clock::now() - start;
    }
    if (result.transport == cdrom::Transport::TooLong && count > 1) {
      // Halves until the system takes the command, for example 27, 13, 6, 3, 1. The smaller count
      // ends up in block->count, which is why callers work out the next block from the block and
      // not from what they asked for.
      count /= 2;
      sectorLimit_.store(count, std::memory_order_relaxed);  // for the blocks to come
      continue;
    }
    block->state = BlockState::Refused;
    return std::chrono::steady_clock::now() - start;
  }
}

// Needs lock_ held, and gives it up while waiting. readOn_ is cleared before the wait, so that the
// reader goes back to sleep after its block instead of beginning another.
void ReadAheadDrive::DropLocked(std::unique_lock<std::mutex>& lock) {
  reading_ = false;
  readOn_ = false;
  // A block being read cannot be called back from the drive: let it land.
  changed_.wait(lock, [this] { return !ReaderBusy(); });
  for (Block& block : ahead_) {
    spareBuffers_.push_back(std::move(block.bytes));
  }
  ahead_.clear();
  current_.state = BlockState::Empty;
  readSingly_ = 0;
}

void ReadAheadDrive::RunReader() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || (readOn_ && ahead_.size() < kBlocksAhead); });
    if (stopping_) {
      return;
    }
    // The last block is the thread's while it is Reading: nobody else takes
    // it out of the queue or looks into it until it has landed.
    Block block;
    if (!spareBuffers_.empty()) {
      block.bytes = std::move(spareBuffers_.back());
      spareBuffers_.pop_back();
    }
    // Copied while lock_ is held, since the read itself runs without it.
    const ReadCdShape shape = shape_;
    const uint32_t first = aheadEnd_;
    const uint32_t count = SectorsPerBlock(shape, first);
    // This placeholder makes ReaderBusy true and tells Execute which sector is on its way. The
    // bytes go into the local block until the read is over.
    ahead_.emplace_back();
    ahead_.back().first = first;
    ahead_.back().count = count;
    ahead_.back().state = BlockState::Reading;
    lock.unlock();
    const auto taken = ReadBlock(shape, first, count, &block);
    lock.lock();
    aheadEnd_ = block.first + block.count;
    // Past a refused block nothing is read ahead: its sectors go one by
    // one. A drive that has become fast is read by the caller again.
    if (!WorthOverlapping(taken) || block.state == BlockState::Refused) {
      readOn_ = false;
    }
    // Still the same placeholder: Execute pops a front block only once it is no longer Reading,
    // and both places that clear the queue wait for ReaderBusy to turn false.
    ahead_.back() = std::move(block);
    changed_.notify_all();
  }
}

cdrom::CommandResult ReadAheadDrive::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) {
  std::lock_guard<std::mutex> caller(callers_);
  ReadCdShape shape;
  uint32_t lba = 0;
  const bool oneSector = OneSectorReadCd(cdb, cdbLength, dataLength, &shape, &lba);
  std::unique_lock<std::mutex> lock(lock_);
  // After sector 100 only 101 in the same shape continues the run. Asking for 100 again, as a
  // retry does, starts a new run and goes to the drive afresh.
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

  // Inside a refused block each sector is its own command. The reader is idle by then, as readOn_
  // was cleared before or when that block was refused.
  if (lba < readSingly_) {
    lock.unlock();
    return drive_.Execute(cdb, cdbLength, data, dataLength);
  }
  if (!current_.Holds(lba)) {
    spareBuffers_.push_back(std::move(current_.bytes));
    current_.state = BlockState::Empty;
    if (!ahead_.empty() && ahead_.front().first == lba) {
      // The front can be Reading only when it is the sole block in the queue.
      changed_.wait(lock, [this] { return ahead_.front().state != BlockState::Reading; });
      current_ = std::move(ahead_.front());
      ahead_.pop_front();
    } else {
      // Nothing read for this sector yet: its block is read here and now,
      // and the thread reads on from its end.
      readOn_ = false;
      changed_.wait(lock, [this] { return !ReaderBusy(); });
      for (Block& block : ahead_) {
        spareBuffers_.push_back(std::move(block.bytes));
      }
      ahead_.clear();
      if (!spareBuffers_.empty()) {
        current_.bytes = std::move(spareBuffers_.back());
        spareBuffers_.pop_back();
      }
      const uint32_t count = SectorsPerBlock(shape_, lba);
      lock.unlock();
      const auto taken = ReadBlock(shape_, lba, count, &current_);
      lock.lock();
      if (WorthOverlapping(taken) && current_.state == BlockState::Ready && !noThread_) {
        aheadEnd_ = current_.first + current_.count;
        readOn_ = true;
        // The new thread first waits for lock_, which is held here, so it sees aheadEnd_ and
        // readOn_ as set above.
        if (!reader_.joinable() && !startThread_(&reader_, [this] { RunReader(); })) {
          noThread_ = true;
          readOn_ = false;
          tell_("no thread to read ahead on (the system refused one): reading on the caller's thread");
        }
      }
    }
    // Taking a block out made room in the queue, or readOn_ was just set: either may be what the
    // reader waits for.
    changed_.notify_all();
    if (current_.state == BlockState::Refused) {
      readSingly_ = current_.first + current_.count;
      current_.state = BlockState::Empty;
      lock.unlock();
      return drive_.Execute(cdb, cdbLength, data, dataLength);
    }
  }
  cdrom::CommandResult served;
  served.transferred = shape_.sectorBytes;
  // Sector 1003 of a block that begins at 1000 lies 3 * 2352 = 7056 bytes in.
  std::memcpy(data, current_.bytes.data() + static_cast<size_t>(lba - current_.first) * shape_.sectorBytes,
              shape_.sectorBytes);
  return served;
}

bool ReadAheadDrive::AnswersFromMemory(const uint8_t* cdb, size_t cdbLength, size_t dataLength) {
  ReadCdShape shape;
  uint32_t lba = 0;
  if (!OneSectorReadCd(cdb, cdbLength, dataLength, &shape, &lba)) {
    return false;
  }
  std::lock_guard<std::mutex> lock(lock_);
  // The same tests as in Execute, so that a request that would go to the drive is not announced as
  // being in memory. A block still Reading does not count either, because Holds wants Ready.
  if (!reading_ || shape != shape_ || lba != next_ || lba < readSingly_) {
    return false;
  }
  return current_.Holds(lba) || (!ahead_.empty() && ahead_.front().Holds(lba));
}

cdrom::CommandResult ReadAheadDrive::ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                                size_t dataLength) {
  std::lock_guard<std::mutex> caller(callers_);
  {
    std::unique_lock<std::mutex> lock(lock_);
    DropLocked(lock);
  }
  return drive_.ExecuteOut(cdb, cdbLength, data, dataLength);
}

bool ReadAheadDrive::ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) {
  std::lock_guard<std::mutex> caller(callers_);
  {
    std::unique_lock<std::mutex> lock(lock_);
    // Waits out the reader's command before the table is asked for; callers_ stays held, so no new
    // run can begin in between.
    DropLocked(lock);
  }
  return drive_.ReadTocMsf(toc, length, errorCode);
}

}  // namespace drive_layer
