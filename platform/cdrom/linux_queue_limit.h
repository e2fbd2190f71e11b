// The most one command may move to or from a Linux block device, as its
// request queue in sysfs says.
#pragma once

#include <cstddef>
#include <string>

namespace cdrom {

// The transfer limit in bytes from the queue folder queueDir (e.g.
// "/sys/dev/block/11:0/queue"): the smaller of max_sectors_kb (what the
// kernel lets one request carry now) and max_hw_sectors_kb (what the
// controller takes at all), either alone when the other cannot be read;
// 0 when neither can be, or a file holds no positive number of KiB.
size_t QueueTransferLimit(const std::string& queueDir);

// The queue folder of the block device major:minor.
std::string QueueDirOf(unsigned major, unsigned minor);

}  // namespace cdrom
