// Read-ahead for a program that reads one sector per READ CD. A run of
// one-sector reads that follow each other is served from blocks read by
// multi-sector READ CDs of the same shape (the same command bytes 1, 9 and
// 10), at most 64 KiB a command or the drive's own limit if smaller. When
// the drive takes time over a block (a real drive, a timed virtual one), up
// to two blocks after the one being served are read on a thread of its own
// meanwhile, one command straight after the other, so that the drive
// streams while the program works. A drive that answers as fast as memory
// is read on the caller's thread: there is nothing to overlap, and moving
// each block from one processor's cache to another's would cost more than
// the reading itself. When the system gives no thread (a process limit, an
// address space too small for its stack), every block is read on the
// caller's thread, and one line says so.
//
// The program cannot tell: every request gets the bytes, status and sense
// that the drive gives a one-sector read. A block that the drive refuses
// is not served at all; its sectors are read one by one instead, so that a
// failure lands on exactly the sector where a one-sector reader meets it.
// A request that is not the next sector, in the same shape, and any other
// command, drops what was read ahead. Sizes come from the command bytes,
// never from a transport's residual count (libata reports 0 and a zeroed
// tail for an ATAPI drive).
#pragma once

#include "read_cd_shape.h"

#include "cdrom/drive.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace drive_layer {

constexpr size_t kLargestReadAhead = 64 * 1024;
constexpr size_t kBlocksAhead = 2;
// A drive whose blocks come faster than this is not worth a thread's
// hand-over; the quickest of the last few blocks decides, so that a drive
// is not taken for slow over one block that the system delayed.
constexpr std::chrono::microseconds kWorthOverlapping{200};
constexpr size_t kBlocksTimed = 4;

// Starts body on *thread; false when the system gives no thread.
using ThreadStarter = std::function<bool(std::thread* thread, std::function<void()> body)>;
bool StartThread(std::thread* thread, std::function<void()> body);

class ReadAheadDrive : public cdrom::Drive {
 public:
  // How many sectors from an LBA on may be read in one block (0 or more;
  // UINT32_MAX: no limit): a block never runs past the end of a session.
  using ReadableRunFrom = std::function<uint32_t(uint32_t lba)>;

  // drive must outlive this. tell says the one line about a thread that
  // could not be had (empty: "wnaspi32: ..." on standard error);
  // readableRun empty: blocks have no session end.
  explicit ReadAheadDrive(cdrom::Drive& drive, std::function<void(const std::string&)> tell = {},
                          ThreadStarter startThread = StartThread, ReadableRunFrom readableRun = {});
  // Waits for a block still being read, then ends the reading thread.
  ~ReadAheadDrive() override;
  ReadAheadDrive(const ReadAheadDrive&) = delete;
  ReadAheadDrive& operator=(const ReadAheadDrive&) = delete;

  cdrom::CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override;
  // Drops what was read ahead, as any command but the next read does.
  cdrom::CommandResult ExecuteOut(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                  size_t dataLength) override;
  bool ReadTocMsf(uint8_t* toc, size_t length, uint32_t* errorCode) override;
  size_t LargestTransfer() const override { return drive_.LargestTransfer(); }
  // The next sector of the run being served, already read.
  bool AnswersFromMemory(const uint8_t* cdb, size_t cdbLength, size_t dataLength) override;

 private:
  enum class BlockState { Empty, Reading, Ready, Refused };
  struct Block {
    uint32_t first = 0;
    uint32_t count = 0;
    BlockState state = BlockState::Empty;
    std::vector<uint8_t> bytes;
    bool Holds(uint32_t lba) const { return state == BlockState::Ready && lba >= first && lba - first < count; }
  };

  // Reads count sectors from first into *block, fewer when the system takes
  // no transfer that long; Ready, or Refused with the range it covered.
  // Returns how long the drive took.
  std::chrono::steady_clock::duration ReadBlock(const ReadCdShape& shape, uint32_t first, uint32_t count, Block* block);
  // Notes how long a block took; true when reading ahead on the thread is
  // worth it.
  bool WorthOverlapping(std::chrono::steady_clock::duration taken);
  // The sectors of a block from first on: as many as a command moves, up
  // to the end of first's session; at least one.
  uint32_t SectorsPerBlock(const ReadCdShape& shape, uint32_t first) const;
  bool ReaderBusy() const { return !ahead_.empty() && ahead_.back().state == BlockState::Reading; }
  void DropLocked(std::unique_lock<std::mutex>& lock);
  void RunReader();

  cdrom::Drive& drive_;
  const ReadableRunFrom readableRun_;
  std::mutex callers_;  // one request at a time from above

  std::mutex lock_;  // what follows, shared with the reading thread
  std::condition_variable changed_;
  bool reading_ = false;  // a run of one-sector reads is being served
  ReadCdShape shape_;
  uint32_t next_ = 0;                     // the sector the run expects next
  uint32_t readSingly_ = 0;               // sectors before this, of a refused block, go one by one
  std::atomic<uint32_t> sectorLimit_{0};  // 0, or fewer sectors a command since the system refused more
  Block current_;                         // the block being served
  std::deque<Block> ahead_;               // the blocks after it, in order; only the last may be Reading
  bool readOn_ = false;                   // the thread may read further, from aheadEnd_
  uint32_t aheadEnd_ = 0;
  std::vector<std::vector<uint8_t>> spareBuffers_;
  std::chrono::steady_clock::duration recentTimes_[kBlocksTimed] = {};
  size_t timedBlocks_ = 0;
  bool stopping_ = false;
  std::thread reader_;     // started with the first block read ahead
  bool noThread_ = false;  // the system gave none: blocks are read on the caller's thread
  std::function<void(const std::string&)> tell_;
  ThreadStarter startThread_;
};

}  // namespace drive_layer
