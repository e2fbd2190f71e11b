// A virtual drive that takes a real drive's time, checked on a clock of the
// test's own: the deadline of every command, never the time that passed.
#include "cdrom/inventory_build.h"
#include "cdrom/virtual_drive.h"
#include "cdrom/virtual_drive_timing.h"
#include "drive_commands.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using cdrom::DriveTiming;
using cdrom::VirtualDrive;

TEST(DriveTiming, ValuesAreTwoNumbersInRange) {
  struct Case {
    const char* text;
    bool good;
    uint32_t commandUs, speed;
  } cases[] = {
      {"1000,48", true, 1000, 48},
      {"0,1", true, 0, 1},
      {"10000000,1000", true, 10000000, 1000},
      {"", false, 0, 0},
      {"1000", false, 0, 0},
      {"1000,", false, 0, 0},
      {",48", false, 0, 0},
      {"1000,0", false, 0, 0},
      {"1000,1001", false, 0, 0},
      {"10000001,48", false, 0, 0},
      {"-1,48", false, 0, 0},
      {"1000,48,2", false, 0, 0},
      {"1000, 48", false, 0, 0},
      {"1e3,48", false, 0, 0},
      {"99999999999999,48", false, 0, 0},
  };
  for (const Case& c : cases) {
    DriveTiming timing{7, 7};
    EXPECT_EQ(c.good, cdrom::ParseDriveTiming(c.text, &timing)) << c.text;
    EXPECT_EQ(c.good ? c.commandUs : 7, timing.commandUs) << c.text;
    EXPECT_EQ(c.good ? c.speed : 7, timing.speed) << c.text;
  }
}

// Time stands still but in SleepUntilNs, which wakes late by oversleep
// (when there is a deadline to wait for); the host's own work between
// commands is put in with Spend.
class TestClock : public cdrom::DriveClock {
 public:
  explicit TestClock(int64_t oversleep) : oversleep_(oversleep) {}
  void SetOversleep(int64_t ns) { oversleep_ = ns; }
  int64_t NowNs() override { return now_; }
  void SleepUntilNs(int64_t deadline) override {
    std::lock_guard<std::mutex> hold(lock_);
    deadlines_.push_back(deadline);
    if (deadline > now_) {
      now_ = deadline + oversleep_;
    }
  }
  void Spend(int64_t ns) { now_ += ns; }
  std::vector<int64_t> Deadlines() {
    std::lock_guard<std::mutex> hold(lock_);
    return deadlines_;
  }

 private:
  std::atomic<int64_t> now_{1000000000};
  std::atomic<int64_t> oversleep_;
  std::mutex lock_;
  std::vector<int64_t> deadlines_;
};

std::unique_ptr<disc_image::DiscImage> Sample() {
  disc_image::LoadError error;
  auto image = disc_image::DiscImage::Open(BuildPath("sample/sample.cue"), &error);
  EXPECT_TRUE(image) << DescribeLoadError(error);
  return image;
}

constexpr int64_t kMs = 1000000;

// 1000 us a command and 48x (3600 sectors a second): one sector costs
// 1 ms + 277777 ns, three 1 ms + 833333 ns, 27 sectors 1 ms + 7.5 ms. Each deadline follows the one
// before by the command's cost, whatever the drive overslept, plus the
// time the host took before its next command.
TEST(DriveTiming, DeadlinesFollowEachOtherOnOneTimeline) {
  TestClock clock(300000);  // wakes 0.3 ms late, every time
  VirtualDrive drive(Sample(), DriveTiming{1000, 48}, &clock);
  std::vector<uint8_t> data(27 * 2352);
  const int64_t start = clock.NowNs();
  struct Step {
    std::vector<uint8_t> cdb;
    int64_t hostNs;  // spent by the host before the command
    int64_t costNs;
    const char* sense;
  } steps[] = {
      {ReadCdCdb(0, 1, 2, 0x10), 0, kMs + 277777, "good"},
      {ReadCdCdb(1, 1, 2, 0x10), 0, kMs + 277777, "good"},
      {ReadCdCdb(2, 27, 2, 0x10), 0, kMs + 7500000, "good"},
      {ReadCdCdb(29, 1, 2, 0x10), 5 * kMs, kMs + 277777, "good"},
      {std::vector<uint8_t>(6, 0), 0, kMs, "good"},               // TEST UNIT READY
      {ReadTocCdb(false, 0, 804), 0, kMs, "good"},                // no sectors
      {ReadCdCdb(13258, 1, 0, 0xF8), 0, kMs, "05/21/00"},         // refused before any sector
      {ReadCdCdb(130, 5, 2, 0x10), 0, kMs + 833333, "05/64/00"},  // 130-132, then audio
  };
  int64_t expected = start;
  for (const Step& step : steps) {
    clock.Spend(step.hostNs);
    EXPECT_EQ(step.sense, Sense(Send(drive, step.cdb, &data)));
    expected += step.hostNs + step.costNs;
    ASSERT_FALSE(clock.Deadlines().empty());
    EXPECT_EQ(expected, clock.Deadlines().back()) << "command " << clock.Deadlines().size();
  }
  uint8_t toc[804];
  uint32_t error = 0;
  EXPECT_TRUE(drive.ReadTocMsf(toc, sizeof toc, &error));
  EXPECT_EQ(expected + kMs, clock.Deadlines().back());
}

// SET CD SPEED slows the reads that follow to the speed set, in kB/s of
// 2352-byte sectors, but never makes the drive faster than its own speed;
// the command itself costs a command's time.
TEST(DriveTiming, ReadsAtTheSpeedSetNeverFaster) {
  struct Case {
    uint16_t kbps;
    int64_t costNs;  // of 75 sectors at 1 ms a command and 8x
  } cases[] = {
      {706, kMs + 75LL * 2352 * 1000000 / 706},  // 4x
      {176, kMs + 75LL * 2352 * 1000000 / 176},  // 1x, as drives round it
      {1500, kMs + 125000000},                   // past 8x: the drive's own
      {0xFFFF, kMs + 125000000},                 // max
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kbps);
    TestClock clock(0);
    VirtualDrive drive(Sample(), DriveTiming{1000, 8}, &clock);
    std::vector<uint8_t> data(75 * 2352);
    std::vector<uint8_t> speed(12, 0);
    speed[0] = 0xBB;
    speed[2] = static_cast<uint8_t>(c.kbps >> 8);
    speed[3] = static_cast<uint8_t>(c.kbps);
    speed[4] = speed[5] = 0xFF;
    EXPECT_EQ("good", Sense(Send(drive, speed, &data)));
    const int64_t before = clock.Deadlines().back();
    EXPECT_EQ(before, clock.NowNs());
    EXPECT_EQ("good", Sense(Send(drive, ReadCdCdb(0, 75, 0, 0xF8), &data)));
    EXPECT_EQ(c.costNs, clock.Deadlines().back() - before);
  }
}

// A drive that woke far too late (the machine stalled) answers the next
// commands at once until the timeline catches up: the disc's time does not
// grow by what the drive overslept.
TEST(DriveTiming, AStallIsMadeUpLater) {
  TestClock clock(100 * kMs);
  VirtualDrive drive(Sample(), DriveTiming{1000, 1}, &clock);
  const int64_t cost = kMs + 13333333;  // one sector at 75 sectors a second
  std::vector<uint8_t> data(2352);
  const int64_t start = clock.NowNs();
  for (int32_t lba = 0; lba < 20; ++lba) {
    EXPECT_EQ("good", Sense(Send(drive, ReadCdCdb(lba, 1, 2, 0x10), &data)));
    clock.SetOversleep(0);
  }
  const std::vector<int64_t> deadlines = clock.Deadlines();
  ASSERT_EQ(20u, deadlines.size());
  for (size_t k = 0; k < deadlines.size(); ++k) {
    EXPECT_EQ(start + static_cast<int64_t>(k + 1) * cost, deadlines[k]);
  }
  EXPECT_EQ(start + 20 * cost, clock.NowNs());
}

// Two threads' commands are served one after the other: every deadline
// follows the one before by one command's cost, none is shared.
TEST(DriveTiming, OneCommandAtATime) {
  TestClock clock(0);
  VirtualDrive drive(Sample(), DriveTiming{500, 10}, &clock);
  const int64_t start = clock.NowNs();
  const int64_t cost = 500000 + 1000000000 / 750;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&drive, t] {
      std::vector<uint8_t> data(2352);
      for (int i = 0; i < 25; ++i) {
        Send(drive, ReadCdCdb(t * 25 + i, 1, 2, 0x10), &data);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::vector<int64_t> deadlines = clock.Deadlines();
  ASSERT_EQ(100u, deadlines.size());
  for (size_t k = 0; k < deadlines.size(); ++k) {
    EXPECT_EQ(start + static_cast<int64_t>(k + 1) * cost, deadlines[k]);
  }
}

TEST(DriveTiming, BadValueIsOneLineAndDrivesTakeNoTime) {
  const std::string sample = BuildPath("sample/sample.cue");
  std::string messages;
  std::vector<cdrom::DriveSlot> slots =
      cdrom::BuildInventory((sample + ":empty").c_str(), "48x", "/nonexistent", &messages);
  EXPECT_EQ(2u, slots.size());
  EXPECT_EQ("VIRTUAL_CDROM_TIMING=48x is not CMD_US,SPEED (for example 1000,48): virtual drives take no time\n",
            messages);
  messages.clear();
  for (const char* good : {"1000,48", ""}) {
    EXPECT_EQ(1u, cdrom::BuildInventory(sample.c_str(), good, "/nonexistent", &messages).size());
    EXPECT_EQ("", messages) << good;
  }
}

}  // namespace
