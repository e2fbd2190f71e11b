// The transfer limit of a drive's request queue, from folders laid out as
// sysfs lays out /sys/dev/block/M:N/queue.
#include "cdrom/linux_queue_limit.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(QueueLimit, TheSmallerOfTheTwoThatCanBeRead) {
  const struct {
    const char* what;
    // A null pointer means the file is not created, while "" creates an empty one; both count as
    // unreadable.
    const char* now;       // max_sectors_kb; nullptr: no such file
    const char* hardware;  // max_hw_sectors_kb
    // The files give kilobytes and the result is in bytes, so 120 becomes 122880. 0 means that no
    // limit was found.
    size_t bytes;
  } cases[] = {
      {"both, the kernel's smaller", "120\n", "512\n", 120 * 1024},
      {"both, the controller's smaller", "1280\n", "64\n", 64 * 1024},
      {"only the kernel's", "120\n", nullptr, 120 * 1024},
      {"only the controller's", nullptr, "32767\n", 32767 * 1024},
      {"neither", nullptr, nullptr, 0},
      {"no newline", "256", "512", 256 * 1024},
      {"not a number", "many\n", "512\n", 512 * 1024},
      {"a number with more after it", "12x\n", nullptr, 0},
      {"zero is no limit", "0\n", "512\n", 512 * 1024},
      {"empty", "", nullptr, 0},
  };
  // Numbers the folder names, so that no case sees files left by another, which matters where a
  // file should be missing.
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = MakeTempDir("queue" + std::to_string(k++));
    if (c.now) {
      WriteFileBytes(dir + "/max_sectors_kb", c.now);
    }
    if (c.hardware) {
      WriteFileBytes(dir + "/max_hw_sectors_kb", c.hardware);
    }
    EXPECT_EQ(c.bytes, cdrom::QueueTransferLimit(dir));
  }
  // 11 and 0 are the device's major and minor numbers, in that order.
  EXPECT_EQ("/sys/dev/block/11:0/queue", cdrom::QueueDirOf(11, 0));
}

}  // namespace
