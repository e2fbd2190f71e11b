/*
 * Checks the exact bytes of the dump progress line, backspaces included, against a clock that the
 * tests set by hand. The fixture installs Ticks as the tick source, and the helpers move the
 * shared ticks variable between calls while stdout is captured. Because ticks keeps its value from
 * one test to the next, it is set before StartProgressClock takes the starting time.
 */
#include "output/progress_line.h"
#include "support/golden.h"
#include "win32/win32.h"  // before the stand-ins, which use its types
#include "win32/stand_in_modules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

DWORD ticks = 0;
DWORD Ticks() { return ticks; }

class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override { SetStandInTickCount(Ticks); }
  void TearDown() override { SetStandInTickCount(nullptr); }
};

// As wide as "00%  00:00 elapsed  00:00 remaining", so that one display lands exactly on the one
// before.
const std::string kBack(35, '\b');

// A whole track as a dumper shows it: the clock read at startTicks, then
// one update call per sector with msPerSector between them.
std::string ShowTrack(TrackKind kind, uint32_t number, const char* name, int32_t first, int32_t end, DWORD startTicks,
                      DWORD msPerSector) {
  testing::internal::CaptureStdout();
  BeginProgressLine(kind, number, name);
  ticks = startTicks;
  ProgressLine line;
  StartProgressClock(&line, first, end);
  for (int32_t lba = first; lba < end; ++lba) {
    UpdateProgressLine(&line, lba);
    // Advanced after the update, so the first sector is shown with no time elapsed.
    ticks += msPerSector;
  }
  FinishProgressLine();
  return testing::internal::GetCapturedStdout();
}

// The display an update prints at sector after elapsedMs.
std::string Display(int32_t first, int32_t end, int32_t sector, DWORD startTicks, DWORD elapsedMs) {
  ticks = startTicks;
  ProgressLine line;
  StartProgressClock(&line, first, end);
  // DWORD addition may wrap: 0xFFFFF000 + 61000 leaves 56904, and the display must still show
  // 01:01.
  ticks = startTicks + elapsedMs;
  testing::internal::CaptureStdout();
  UpdateProgressLine(&line, sector);
  return testing::internal::GetCapturedStdout();
}

TEST_F(ProgressLineTest, UpdatesAtEveryHundredthLbaOfTheTrack) {
  std::string shown = ShowTrack(TrackKind::Data, 1, "kelpa01.iso", 150, 450, 5000, 10);
  EXPECT_BYTES_EQ(Golden("output/progress_150_450.txt"), shown);
}

TEST_F(ProgressLineTest, TrackWithoutMultipleOfHundredClosesOverThePlaceholder) {
  // Sectors 101 to 198: the first is at offset 0 yet prints nothing, so the LBA itself must divide
  // by 100, not its distance from the start.
  std::string shown = ShowTrack(TrackKind::Audio, 12, "kelpa12.mp3", 101, 199, 0, 10);
  EXPECT_BYTES_EQ("Dumping AUDIO track #12 - kelpa12.mp3....00:00 elapsed  00:00 remaining    " + kBack + "done!" +
                      std::string(30, ' ') + "\r\n",
                  shown);
}

// The percentage leaves out the current sector, the estimate counts it, and both times are cut to
// seconds before subtracting: half way, 30500 x 200 / 101 is 60396 ms, and 60 - 30 gives 00:30.
// Minutes wrap at 99, so 19960 s, or 332:40, shows as 35:40.
TEST_F(ProgressLineTest, DisplayArithmetic) {
  struct Case {
    const char* what;
    int32_t first, end, sector;
    DWORD startTicks, elapsedMs;
    const char* display;
  } cases[] = {
      {"first update before any read", 0, 200, 0, 7, 0, "00%  00:00 elapsed  00:00 remaining"},
      {"half way", 0, 200, 100, 7, 30500, "50%  00:30 elapsed  00:30 remaining"},
      {"99 percent stays 99", 0, 101, 100, 0, 100000, "99%  01:40 elapsed  00:00 remaining"},
      {"tick counter wraps", 0, 300, 100, 0xFFFFF000u, 61000, "33%  01:01 elapsed  02:00 remaining"},
      {"99 minutes show as 00", 0, 200, 100, 0, 99u * 60000 + 5000, "50%  00:05 elapsed  97:07 remaining"},
      // 999999 x 20000 ms does not fit in 32 bits: 19980 s in all, 19960 to go.
      {"long last track", 0, 999999, 1000, 123, 20000, "00%  00:20 elapsed  35:40 remaining"},
      {"negative start", -200, 100, 0, 0, 4000, "66%  00:04 elapsed  00:01 remaining"},
  };
  for (const Case& c : cases) {
    EXPECT_BYTES_EQ(kBack + c.display, Display(c.first, c.end, c.sector, c.startTicks, c.elapsedMs)) << c.what;
  }
}

TEST_F(ProgressLineTest, NoTextBetweenHundreds) {
  ticks = 0;
  ProgressLine line;
  StartProgressClock(&line, 0, 1000);
  testing::internal::CaptureStdout();
  for (int32_t lba = 101; lba < 200; ++lba) {
    UpdateProgressLine(&line, lba);
  }
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

}  // namespace
