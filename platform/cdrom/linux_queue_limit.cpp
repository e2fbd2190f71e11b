/*
 * Works out a block device's transfer limit in bytes from two small sysfs files, treating a
 * missing or odd value as 0, which stands for unknown.
 */
#include "cdrom/linux_queue_limit.h"

#include <algorithm>
#include <cstdio>

namespace cdrom {
namespace {

// The KiB a queue file holds; 0 when it cannot be read or holds none.
size_t KibIn(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) {
    return 0;
  }
  unsigned long kib = 0;
  char after = 0;
  const int got = std::fscanf(file, "%lu%c", &kib, &after);
  std::fclose(file);
  // "1280\n" and "1280" both count; "1280 kB" gives 0, because a character other than a line end
  // follows the number. An empty file yields no number at all.
  if (got < 1 || (got == 2 && after != '\n')) {
    return 0;
  }
  return static_cast<size_t>(kib);
}

}  // namespace

size_t QueueTransferLimit(const std::string& queueDir) {
  const size_t now = KibIn(queueDir + "/max_sectors_kb");
  const size_t hardware = KibIn(queueDir + "/max_hw_sectors_kb");
  // With both known the smaller rules: 1280 and 4096 give 1280 KiB, or 1310720 bytes. With one
  // unknown, the maximum picks the other.
  const size_t kib = now && hardware ? std::min(now, hardware) : std::max(now, hardware);
  return kib * 1024;
}

std::string QueueDirOf(unsigned major, unsigned minor) {
  return "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor) + "/queue";
}

}  // namespace cdrom
