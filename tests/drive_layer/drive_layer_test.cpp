// The drive layer of the manager module against drives of the test's own:
// a small disc whose sectors can be made to fail, and answers scripted one
// command at a time (unit attention, not ready, aborted, medium errors).
#include "read_ahead_drive.h"
#include "recovering_drive.h"
#include "served_drive.h"

#include "scsi/mmc.h"
#include "support/held_drive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using cdrom::CheckCondition;
using cdrom::CommandResult;
using drive_layer::Pacing;
using drive_layer::ReadAheadDrive;
using drive_layer::RecoveringDrive;

using Bytes = std::vector<uint8_t>;

CommandResult Good() { return CommandResult{}; }

// A disc of `sectors` sectors, audio from firstAudio on and Mode 1 data
// before, answering READ CD as a drive does: the whole range is checked
// first (05/21/00), then sector by sector, so that a refusal comes after
// the sectors before it were transferred (05/64/00 for a sector of another
// type, 03/11/00 for an unreadable one). Scripted answers, when there are
// any for a command's operation code, come first, one per command.
class FakeDisc : public HeldDrive {
 public:
  uint32_t sectors = 200;
  uint32_t firstAudio = 200;
  std::set<uint32_t> unreadable;
  size_t largestTransfer = 0;
  uint32_t refuseLongerThan = 0;  // READ CDs of more sectors fail as too long for the system
  std::map<uint8_t, std::deque<CommandResult>> script;
  bool filters = true;                   // false: refuses CD-DA-typed reads with 05/24/00
  std::chrono::microseconds latency{0};  // what each command takes

  std::vector<Bytes> Commands() {
    std::lock_guard<std::mutex> guard(lock_);
    return commands_;
  }
  size_t CountOf(uint8_t opcode) {
    size_t count = 0;
    for (const Bytes& command : Commands()) {
      count += command[0] == opcode;
    }
    return count;
  }
  static uint8_t ByteOf(uint32_t lba, size_t k) { return static_cast<uint8_t>(lba * 7 + k * 13 + (k >> 8)); }

  // Commands that reached the drive, held ones too.
  std::atomic<int> arrivals{0};
  void AwaitArrivals(int count, bool orMore = false) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (arrivals.load() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    if (orMore) {
      ASSERT_LE(count, arrivals.load());
    } else {
      ASSERT_EQ(count, arrivals.load());
    }
  }

  // Commands answered, or at least taken past any hold.
  void AwaitCommands(size_t count) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Commands().size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    ASSERT_EQ(count, Commands().size());
  }

  CommandResult Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength) override {
    ++arrivals;
    std::this_thread::sleep_for(latency);
    std::unique_lock<std::mutex> guard = PassHold();
    commands_.emplace_back(cdb, cdb + cdbLength);
    auto scripted = script.find(cdb[0]);
    if (scripted != script.end() && !scripted->second.empty()) {
      CommandResult answer = scripted->second.front();
      scripted->second.pop_front();
      if (answer.status != cdrom::kStatusGood || cdb[0] != scsi::kOpReadCd) {
        return answer;
      }
    }
    if (cdb[0] != scsi::kOpReadCd) {
      return Good();
    }
    const uint8_t type = scsi::ExpectedSectorType(cdb);
    if (type == scsi::kCddaSectorType && !filters) {
      return CheckCondition(0x05, 0x24, 0x00);
    }
    const uint32_t first = scsi::GetBe32(cdb + 2);
    const uint32_t count = drive_layer::TransferLength(cdb);
    if (refuseLongerThan != 0 && count > refuseLongerThan) {
      CommandResult tooLong = CheckCondition(0x05, 0x24, 0x00);
      tooLong.transport = cdrom::Transport::TooLong;
      return tooLong;
    }
    if (static_cast<uint64_t>(first) + count > sectors) {
      return CheckCondition(0x05, 0x21, 0x00);
    }
    size_t at = 0;
    for (uint32_t lba = first; lba < first + count; ++lba) {
      const bool audio = lba >= firstAudio;
      const bool matches = type == 0 || (type == 1 && audio) || (type == 2 && !audio);
      if (!matches || unreadable.count(lba)) {
        CommandResult refused = matches ? CheckCondition(0x03, 0x11, 0x00) : CheckCondition(0x05, 0x64, 0x00);
        refused.transferred = at;  // what came before the refused sector
        return refused;
      }
      const size_t bytes = audio ? 2352 : drive_layer::SectorBytes(2, cdb[9]);
      for (size_t k = 0; k < bytes && at < dataLength; ++k) {
        data[at++] = ByteOf(lba, k + (cdb[9] << 4));
      }
    }
    CommandResult good;
    good.transferred = at;
    return good;
  }
  bool ReadTocMsf(uint8_t*, size_t, uint32_t*) override { return false; }
  size_t LargestTransfer() const override { return largestTransfer; }

 private:
  std::vector<Bytes> commands_;
};

Bytes ReadCd(uint32_t lba, uint8_t type, uint8_t fields, uint32_t count = 1) {
  Bytes cdb(12, 0);
  cdb[0] = 0xBE;
  cdb[1] = static_cast<uint8_t>(type << 2);
  scsi::PutBe32(cdb.data() + 2, lba);
  cdb[8] = static_cast<uint8_t>(count);
  cdb[9] = fields;
  return cdb;
}
const Bytes kInquiry = {0x12, 0, 0, 0, 36, 0};
const Bytes kReadToc = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};

// What a request gives back: status, sense and the whole buffer, which the
// caller filled with a mark first (a layer must not touch bytes the drive
// would not have written).
struct Answer {
  uint8_t status;
  Bytes sense;
  Bytes buffer;
  bool operator==(const Answer& other) const {
    return status == other.status && sense == other.sense && buffer == other.buffer;
  }
};

Answer Send(cdrom::Drive& drive, const Bytes& cdb, size_t bufferLength = 2352) {
  Bytes buffer(bufferLength, 0xA5);
  CommandResult result = drive.Execute(cdb.data(), cdb.size(), buffer.data(), buffer.size());
  return Answer{result.status, Bytes(result.sense, result.sense + cdrom::kSenseLength), buffer};
}

std::string Describe(const Bytes& cdb) {
  char text[64];
  std::snprintf(text, sizeof text, "%02X type %u lba %u fields %02X", cdb[0], cdb.size() > 1 ? (cdb[1] >> 2) & 7 : 0,
                cdb.size() >= 6 ? scsi::GetBe32(cdb.data() + 2) : 0, cdb.size() > 9 ? cdb[9] : 0);
  return text;
}

// ---- Read-ahead: the program cannot tell ----

struct Disc {
  uint32_t sectors;
  uint32_t firstAudio;
  std::vector<uint32_t> unreadable;
  size_t largestTransfer;
};

void Shape(FakeDisc* disc, const Disc& d) {
  disc->sectors = d.sectors;
  disc->firstAudio = d.firstAudio;
  disc->unreadable.insert(d.unreadable.begin(), d.unreadable.end());
  disc->largestTransfer = d.largestTransfer;
}

// Runs the requests once straight to a drive and once through read-ahead
// over another drive with the same disc: every answer must be the same.
// Returns the READ CDs the drive behind read-ahead saw.
size_t ExpectSameAnswers(const Disc& d, const std::vector<Bytes>& requests, uint32_t refuseLongerThan = 0) {
  FakeDisc plain;
  FakeDisc behind;
  Shape(&plain, d);
  Shape(&behind, d);
  behind.refuseLongerThan = refuseLongerThan;
  {
    ReadAheadDrive readAhead(behind);
    for (const Bytes& request : requests) {
      SCOPED_TRACE(Describe(request));
      Answer direct = Send(plain, request);
      Answer served = Send(readAhead, request);
      EXPECT_EQ(direct.status, served.status);
      EXPECT_EQ(direct.sense, served.sense);
      EXPECT_TRUE(direct.buffer == served.buffer) << "the sector's bytes differ";
    }
  }
  return behind.CountOf(0xBE);
}

std::vector<Bytes> Reads(uint32_t from, uint32_t to, uint8_t type, uint8_t fields) {
  std::vector<Bytes> requests;
  for (uint32_t lba = from; lba < to; ++lba) {
    requests.push_back(ReadCd(lba, type, fields));
  }
  return requests;
}

std::vector<Bytes> operator+(std::vector<Bytes> a, const std::vector<Bytes>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ReadAhead, AnswersAsTheDriveWould) {
  const uint8_t kData = 2, kCdda = 1, kAny = 0, kUser = 0x10, kWhole = 0xF8;
  struct Case {
    const char* name;
    Disc disc;
    std::vector<Bytes> requests;
  } cases[] = {
      {"data track to its end, then past the disc", {100, 100, {}, 0}, Reads(0, 101, kData, kUser)},
      {"audio, whole sectors", {300, 0, {}, 0}, Reads(0, 300, kCdda, kWhole)},
      {"audio read with any type", {300, 0, {}, 0}, Reads(10, 200, kAny, kWhole)},
      {"raw Mode 1 fields", {80, 80, {}, 0}, Reads(0, 80, kData, 0xB8) + Reads(0, 40, kData, 0x30)},
      {"unreadable sectors at a block's start, middle and end, twice running",
       {200, 200, {0, 32, 50, 63, 64, 65, 150}, 0},
       Reads(0, 200, kData, kUser)},
      {"a data track ending inside a block, then its audio",
       {300, 45, {}, 0},
       Reads(0, 46, kData, kUser) + Reads(45, 300, kCdda, kWhole)},
      {"audio running into data", {300, 0, {}, 0}, Reads(0, 5, kCdda, kWhole)},
      {"jumps back and ahead, the same sector twice",
       {200, 200, {}, 0},
       Reads(0, 40, kData, kUser) + Reads(10, 20, kData, kUser) + Reads(19, 25, kData, kUser) +
           Reads(100, 140, kData, kUser)},
      {"another shape for the next sector",
       {300, 100, {}, 0},
       Reads(0, 10, kData, kUser) + Reads(10, 20, kAny, kWhole) + Reads(20, 30, kData, kUser)},
      {"other commands between reads",
       {200, 200, {}, 0},
       Reads(0, 5, kData, kUser) + std::vector<Bytes>{kInquiry} + Reads(5, 40, kData, kUser) +
           std::vector<Bytes>{kReadToc, ReadCd(40, kData, kUser, 2)} + Reads(42, 50, kData, kUser)},
      {"a drive that takes 10000 bytes a command", {100, 0, {30}, 10000}, Reads(0, 100, kCdda, kWhole)},
      {"a sector at the very end unreadable", {64, 64, {63}, 0}, Reads(0, 64, kData, kUser)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t reads = ExpectSameAnswers(c.disc, c.requests);
    EXPECT_LE(reads, c.requests.size() + 2);
  }
}

// Far fewer commands: 27 sectors of audio, 32 of user data, a command;
// at most 64 KiB, or the drive's own limit. At the end at most the two
// blocks read ahead are left over (none when the drive is fast enough to be
// read on the caller's thread).
TEST(ReadAhead, ReadsBlocksOfUpTo64KiB) {
  struct Case {
    uint8_t type;
    uint8_t fields;
    size_t largestTransfer;
    uint32_t perCommand;
  } cases[] = {{1, 0xF8, 0, 27}, {2, 0x10, 0, 32}, {1, 0xF8, 16 * 1024, 6}, {2, 0x10, 1024, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.perCommand) + " a command");
    FakeDisc disc;
    disc.sectors = 2000;
    disc.firstAudio = c.type == 1 ? 0 : 2000;
    disc.largestTransfer = c.largestTransfer;
    const uint32_t total = c.perCommand * 20;
    {
      ReadAheadDrive readAhead(disc);
      for (uint32_t lba = 0; lba < total; ++lba) {
        ASSERT_EQ(0, Send(readAhead, ReadCd(lba, c.type, c.fields)).status);
      }
    }
    std::vector<Bytes> commands = disc.Commands();
    ASSERT_GE(commands.size(), 20u);
    EXPECT_LE(commands.size(), 22u);
    for (size_t k = 0; k < 20; ++k) {
      EXPECT_EQ(ReadCd(static_cast<uint32_t>(k) * c.perCommand, c.type, c.fields, c.perCommand), commands[k]);
    }
  }
}

// A system that takes no transfer that long: half as much, until it does.
TEST(ReadAhead, HalvesWhatTheSystemRefusesAsTooLong) {
  Disc disc{300, 0, {100}, 0};
  size_t reads = ExpectSameAnswers(disc, Reads(0, 300, 1, 0xF8), 5);
  // 27, 13 and 6 refused, 3 taken; then 3 at a time for good, the block
  // holding sector 100 refused and read singly.
  EXPECT_LE(reads, 3 + 300 / 3 + 1 + 3);
}

// From a drive that takes its time, the next two blocks are read while the
// program is busy with the current one, one after the other: the drive
// sees them without another request.
TEST(ReadAhead, NextBlocksAreReadMeanwhile) {
  FakeDisc disc;
  disc.sectors = 1000;
  disc.firstAudio = 0;
  disc.latency = std::chrono::milliseconds(1);
  ReadAheadDrive readAhead(disc);
  ASSERT_EQ(0, Send(readAhead, ReadCd(0, 1, 0xF8)).status);
  disc.AwaitCommands(3);
  std::vector<Bytes> commands = disc.Commands();
  ASSERT_EQ(3u, commands.size());
  EXPECT_EQ(ReadCd(27, 1, 0xF8, 27), commands[1]);
  EXPECT_EQ(ReadCd(54, 1, 0xF8, 27), commands[2]);

  // Moving on to the next block lets the thread read one more. Another
  // command that comes while that one is being read waits for it to land,
  // and is then sent as it came.
  disc.Hold();
  for (uint32_t lba = 1; lba <= 27; ++lba) {
    ASSERT_EQ(0, Send(readAhead, ReadCd(lba, 1, 0xF8)).status);
  }
  disc.AwaitArrivals(4);
  std::thread stray([&] { EXPECT_EQ(0, Send(readAhead, kInquiry).status); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(4, disc.arrivals.load());
  disc.Release();
  stray.join();
  commands = disc.Commands();
  ASSERT_EQ(5u, commands.size());
  EXPECT_EQ(ReadCd(81, 1, 0xF8, 27), commands[3]);
  EXPECT_EQ(kInquiry, commands[4]);
}

// The sector the program asks for next lies in the block the thread is
// still reading: the request waits for that block to land and is served
// from it, and until then the sector is not taken for one in memory.
TEST(ReadAhead, ASectorOfABlockStillBeingReadWaitsForIt) {
  FakeDisc plain;
  FakeDisc disc;
  plain.sectors = disc.sectors = 1000;
  plain.firstAudio = disc.firstAudio = 0;
  disc.latency = std::chrono::milliseconds(1);
  ReadAheadDrive readAhead(disc);
  ASSERT_EQ(0, Send(readAhead, ReadCd(0, 1, 0xF8)).status);
  disc.AwaitCommands(3);  // [0, 27) here, [27, 54) and [54, 81) on the thread
  disc.Hold();
  for (uint32_t lba = 1; lba < 81; ++lba) {
    ASSERT_EQ(0, Send(readAhead, ReadCd(lba, 1, 0xF8)).status);
  }
  disc.AwaitArrivals(4);  // [81, 108), held in the drive
  const Bytes next = ReadCd(81, 1, 0xF8);
  EXPECT_FALSE(readAhead.AnswersFromMemory(next.data(), next.size(), 2352));
  std::atomic<bool> answered{false};
  Answer served;
  std::thread reader([&] {
    served = Send(readAhead, next);
    answered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(answered.load());
  disc.Release();
  reader.join();
  EXPECT_TRUE(served == Send(plain, next)) << "sector 81 is not the drive's";
  // Sector 81 came from the block being read, not from a read of its own;
  // the thread may have gone on to later blocks by now, each a whole one.
  const std::vector<Bytes> commands = disc.Commands();
  ASSERT_GE(commands.size(), 4u);
  for (size_t i = 0; i < commands.size(); ++i) {
    const Bytes& cdb = commands[i];
    ASSERT_EQ(0xBE, cdb[0]);
    const uint32_t lba = static_cast<uint32_t>(cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5]);
    const uint32_t count = static_cast<uint32_t>(cdb[6] << 16 | cdb[7] << 8 | cdb[8]);
    EXPECT_EQ(27u * i, lba) << "command " << i;
    EXPECT_EQ(27u, count) << "command " << i;
  }
}

// When the system gives no thread (a process limit, too little address
// space), the blocks are read on the caller's thread: the same answers,
// one line said, and nothing thrown.
TEST(ReadAhead, WithoutAThreadReadsOnTheCallersThread) {
  FakeDisc plain;
  FakeDisc behind;
  plain.sectors = behind.sectors = 200;
  plain.firstAudio = behind.firstAudio = 0;
  behind.unreadable = plain.unreadable = {60};
  behind.latency = std::chrono::milliseconds(1);
  std::vector<std::string> told;
  int starts = 0;
  {
    ReadAheadDrive readAhead(
        behind, [&](const std::string& line) { told.push_back(line); },
        [&](std::thread*, std::function<void()>) { return ++starts, false; });
    for (uint32_t lba = 0; lba < 120; ++lba) {
      SCOPED_TRACE(lba);
      Answer direct = Send(plain, ReadCd(lba, 1, 0xF8));
      Answer served = Send(readAhead, ReadCd(lba, 1, 0xF8));
      EXPECT_EQ(direct.status, served.status);
      EXPECT_EQ(direct.sense, served.sense);
      EXPECT_TRUE(direct.buffer == served.buffer);
    }
  }
  EXPECT_EQ(1, starts);  // asked once, not for every block
  EXPECT_EQ(std::vector<std::string>{"no thread to read ahead on (the system refused one): reading on the caller's "
                                     "thread"},
            told);
  // Blocks all the same: a command per 27 sectors, and the scratched one's
  // block sector by sector.
  EXPECT_GT(40u, behind.CountOf(0xBE));
}

// A block being read when the layer goes is waited for, never left to a
// thread that outlives the drive.
TEST(ReadAhead, GoesOnlyOnceTheBlockBeingReadHasLanded) {
  FakeDisc disc;
  disc.sectors = 1000;
  disc.firstAudio = 1000;
  disc.latency = std::chrono::milliseconds(1);
  disc.Hold();
  std::thread release;
  {
    ReadAheadDrive readAhead(disc);
    std::thread first([&] { EXPECT_EQ(0, Send(readAhead, ReadCd(0, 2, 0x10)).status); });
    disc.AwaitArrivals(1);
    disc.Release();
    first.join();
    disc.Hold();
    // The thread is reading the next block, or already the one after it
    // when it read the next before the hold.
    disc.AwaitArrivals(2, true);
    release = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      disc.Release();
    });
  }
  // The layer is gone: whatever it had sent has been answered, and nothing
  // more reaches the drive. (Whether it had sent a third block before it
  // was told to go depends on the scheduler, so the count is not fixed.)
  const int arrivedWhileAlive = disc.arrivals.load();
  EXPECT_EQ(static_cast<size_t>(arrivedWhileAlive), disc.Commands().size());
  release.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(arrivedWhileAlive, disc.arrivals.load());
  EXPECT_LE(2u, disc.CountOf(0xBE));
}

// ---- Readiness and repeats ----

struct Layer {
  FakeDisc disc;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::string> told;
  RecoveringDrive drive;
  Layer()
      : drive(disc, "/dev/sr9",
              Pacing{std::chrono::milliseconds(250), std::chrono::milliseconds(30000),
                     [this](std::chrono::milliseconds time) { sleeps.push_back(time); }},
              [this](const std::string& line) { told.push_back(line); }) {
    disc.firstAudio = 0;
  }
};

CommandResult Interrupted() {
  CommandResult result = CheckCondition(0x0B, 0x00, 0x00);
  result.transport = cdrom::Transport::Interrupted;
  return result;
}

std::deque<CommandResult> Times(int count, const CommandResult& result) {
  return std::deque<CommandResult>(static_cast<size_t>(count), result);
}

std::deque<CommandResult> operator+(std::deque<CommandResult> a, const std::deque<CommandResult>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Readiness, WaitsRepeatsAndHandsOn) {
  const CommandResult kPowerOn = CheckCondition(0x06, 0x29, 0x00);
  const CommandResult kChanged = CheckCondition(0x06, 0x28, 0x00);
  const CommandResult kBecomingReady = CheckCondition(0x02, 0x04, 0x01);
  const CommandResult kNoDisc = CheckCondition(0x02, 0x3A, 0x00);
  const CommandResult kAborted = CheckCondition(0x0B, 0x00, 0x00);
  const CommandResult kMedium = CheckCondition(0x03, 0x11, 0x00);
  const CommandResult kHardware = CheckCondition(0x04, 0x44, 0x00);
  struct Case {
    const char* name;
    std::deque<CommandResult> testUnitReady;
    std::deque<CommandResult> readCd;
    size_t turs;       // TEST UNIT READYs the drive sees
    size_t reads;      // READ CDs
    uint8_t senseKey;  // of the answer handed on (0: good)
    size_t sleeps;     // of 250 ms
    size_t told;       // lines said
  } cases[] = {
      {"ready at once", {}, {}, 1, 1, 0, 0, 0},
      {"unit attention at start", {kPowerOn}, {}, 2, 1, 0, 0, 0},
      {"not ready, then ready", Times(3, kBecomingReady), {}, 4, 1, 0, 3, 1},
      {"not ready, cause not reported", Times(2, CheckCondition(0x02, 0x04, 0x00)), {}, 3, 1, 0, 2, 1},
      {"not ready, an operation in progress", Times(2, CheckCondition(0x02, 0x04, 0x07)), {}, 3, 1, 0, 2, 1},
      {"not ready until a start command: final", {CheckCondition(0x02, 0x04, 0x02)}, {}, 1, 1, 0, 0, 0},
      {"unit attention, then becoming ready", Times(1, kChanged) + Times(2, kBecomingReady), {}, 4, 1, 0, 2, 1},
      {"no disc: final, and nothing said", {kNoDisc}, {kNoDisc}, 1, 1, 0x02, 0, 0},
      {"never ready: 30 s, then the command", Times(200, kBecomingReady), {}, 121, 1, 0, 120, 2},
      {"a disc put in: no disc, then changed", {kNoDisc}, {kChanged}, 2, 2, 0, 0, 0},
      {"aborted twice", {}, Times(2, kAborted), 1, 3, 0, 0, 0},
      {"interrupted on the way", {}, Times(2, Interrupted()), 1, 3, 0, 0, 0},
      {"aborted every time: 5 repeats", {}, Times(9, kAborted), 1, 6, 0x0B, 0, 0},
      {"medium error 3 times, then read", {}, Times(3, kMedium), 1, 4, 0, 0, 0},
      {"medium error every time: 3 repeats", {}, Times(9, kMedium), 1, 4, 0x03, 0, 0},
      {"unit attention in the middle", {{}, kBecomingReady}, {kChanged}, 3, 2, 0, 1, 1},
      // TEST UNIT READY itself fails on the way or is aborted: the wait
      // goes on as for a drive becoming ready.
      {"TEST UNIT READY aborted, then ready", Times(2, kAborted), {}, 3, 1, 0, 2, 1},
      {"TEST UNIT READY interrupted, then ready", Times(2, Interrupted()), {}, 3, 1, 0, 2, 1},
      // Unit attentions are answered again at once, up to three in a row;
      // the fourth counts as not ready, and the wait paces itself.
      {"three unit attentions in a row", Times(3, kPowerOn), {}, 4, 1, 0, 0, 0},
      {"four unit attentions in a row", Times(4, kPowerOn), {}, 5, 1, 0, 1, 1},
      {"unit attention every time: 30 s", Times(999, kPowerOn), {}, 484, 1, 0, 120, 2},
      {"a hardware error stands", {}, {kHardware}, 1, 1, 0x04, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer layer;
    layer.disc.script[0x00] = c.testUnitReady;
    layer.disc.script[0xBE] = c.readCd;
    Answer answer = Send(layer.drive, ReadCd(5, 1, 0xF8));
    EXPECT_EQ(c.turs, layer.disc.CountOf(0x00));
    EXPECT_EQ(c.reads, layer.disc.CountOf(0xBE));
    EXPECT_EQ(c.senseKey, answer.status == 0 ? 0 : answer.sense[2] & 0x0F);
    EXPECT_EQ(c.sleeps, layer.sleeps.size());
    for (std::chrono::milliseconds sleep : layer.sleeps) {
      EXPECT_EQ(250, sleep.count());
    }
    ASSERT_EQ(c.told, layer.told.size());
    if (c.told > 0) {
      EXPECT_EQ("waiting for the drive /dev/sr9", layer.told[0]);
    }
    if (c.told > 1) {
      EXPECT_EQ("the drive /dev/sr9 did not become ready in 30 s", layer.told[1]);
    }
    // The readiness check is made before the first command only.
    layer.disc.script.clear();
    EXPECT_EQ(0, Send(layer.drive, ReadCd(6, 1, 0xF8)).status);
    EXPECT_EQ(c.turs, layer.disc.CountOf(0x00));
  }
}

// The table of contents that the device control reads waits for the drive
// as the first command does, and only the first time.
TEST(Readiness, TableThroughTheDeviceControlWaitsToo) {
  Layer layer;
  layer.disc.script[0x00] = Times(3, CheckCondition(0x02, 0x04, 0x01));
  uint8_t toc[804];
  uint32_t error = 0;
  layer.drive.ReadTocMsf(toc, sizeof toc, &error);
  EXPECT_EQ(4u, layer.disc.CountOf(0x00));
  EXPECT_EQ(3u, layer.sleeps.size());
  EXPECT_EQ(std::vector<std::string>{"waiting for the drive /dev/sr9"}, layer.told);
  layer.drive.ReadTocMsf(toc, sizeof toc, &error);
  EXPECT_EQ(0, Send(layer.drive, ReadCd(6, 1, 0xF8)).status);
  EXPECT_EQ(4u, layer.disc.CountOf(0x00));
}

// A medium error of a multi-sector read is not repeated: whoever reads
// ahead falls back to single sectors, which get their repeats. Commands
// other than READ CD wait for readiness but are not repeated otherwise.
TEST(Readiness, WhatIsNotRepeated) {
  Layer layer;
  layer.disc.script[0xBE] = Times(5, CheckCondition(0x03, 0x11, 0x00));
  EXPECT_EQ(cdrom::kStatusCheckCondition, Send(layer.drive, ReadCd(0, 1, 0xF8, 27), 27 * 2352).status);
  EXPECT_EQ(1u, layer.disc.CountOf(0xBE));

  layer.disc.script[0x43] = {CheckCondition(0x0B, 0x00, 0x00)};
  EXPECT_EQ(cdrom::kStatusCheckCondition, Send(layer.drive, kReadToc).status);
  EXPECT_EQ(1u, layer.disc.CountOf(0x43));

  layer.disc.script[0x43] = {CheckCondition(0x06, 0x28, 0x00)};
  EXPECT_EQ(0, Send(layer.drive, kReadToc).status);
  EXPECT_EQ(3u, layer.disc.CountOf(0x43));
  EXPECT_EQ(2u, layer.disc.CountOf(0x00));  // at the start, and after the change
}

// A drive that refuses CD-DA-typed reads (05/24/00) cannot filter: the read
// goes again with any type, and so do that drive's CD-DA reads from then on.
TEST(Readiness, DriveThatCannotFilterReadsAudioWithAnyType) {
  Layer layer;
  layer.disc.filters = false;
  Answer first = Send(layer.drive, ReadCd(7, 1, 0xF8));
  EXPECT_EQ(0, first.status);
  FakeDisc reference;
  reference.firstAudio = 0;
  EXPECT_TRUE(Send(reference, ReadCd(7, 0, 0xF8)).buffer == first.buffer);
  EXPECT_EQ(0, Send(layer.drive, ReadCd(8, 1, 0xF8)).status);
  std::vector<Bytes> commands = layer.disc.Commands();
  ASSERT_EQ(4u, commands.size());  // TEST UNIT READY, CD-DA refused, any type, any type
  EXPECT_EQ(ReadCd(7, 1, 0xF8), commands[1]);
  EXPECT_EQ(ReadCd(7, 0, 0xF8), commands[2]);
  EXPECT_EQ(ReadCd(8, 0, 0xF8), commands[3]);
  EXPECT_EQ(1u, layer.told.size());

  // Refused with any type too: something else is wrong; the answer stands
  // and CD-DA reads keep their type.
  Layer other;
  other.disc.script[0xBE] = Times(2, CheckCondition(0x05, 0x24, 0x00));
  EXPECT_EQ(cdrom::kStatusCheckCondition, Send(other.drive, ReadCd(7, 1, 0xF8)).status);
  EXPECT_EQ(0, Send(other.drive, ReadCd(8, 1, 0xF8)).status);
  EXPECT_EQ(ReadCd(8, 1, 0xF8), other.disc.Commands().back());
  EXPECT_TRUE(other.told.empty());
}

TEST(ReadAheadSetting, OnOrOff) {
  EXPECT_TRUE(drive_layer::ReadAheadFromSetting(nullptr));
  EXPECT_TRUE(drive_layer::ReadAheadFromSetting("on"));
  EXPECT_FALSE(drive_layer::ReadAheadFromSetting("off"));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(drive_layer::ReadAheadFromSetting("fast"));
  EXPECT_EQ("wnaspi32: WNASPI32_READ_AHEAD=fast is neither on nor off; reading ahead\n",
            testing::internal::GetCapturedStderr());
}

}  // namespace
