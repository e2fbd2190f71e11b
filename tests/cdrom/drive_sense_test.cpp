// Sense as a drive writes it, in either form, turned into the fixed form
// that every caller reads.
#include "cdrom/drive.h"
#include "scsi/mmc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The fixed-form bytes in "70 00 05 ..." form, for a readable failure.
std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  // Room for a space, two digits and the terminating zero.
  char one[4];
  for (size_t k = 0; k < count; ++k) {
    std::snprintf(one, sizeof one, k ? " %02X" : "%02X", bytes[k]);
    text += one;
  }
  return text;
}

// Descriptor form keeps the key in byte 1 and the two codes in bytes 2 and 3; fixed form wants
// them in bytes 2, 12 and 13. So 72 05 64 00 becomes 70 .. 05 with 64 00 at byte 12, and 73
// becomes 71 because the error is still a deferred one. A valid information field also sets the
// top bit of byte 0, turning 70 into F0, and its low four bytes go to bytes 3 to 6. Input without
// a usable key comes out as key 0B with both codes 0.
TEST(DriveSense, EachFormBecomesFixedForm) {
  const struct {
    const char* what;
    // The length of this list is the length handed over, so a short list stands for sense that was
    // cut off, and an empty one for none at all.
    Bytes written;
    std::string fixed;  // all 18 bytes of the result's sense
  } cases[] = {
      {"fixed form is kept as it came, with its information and key-specific bytes",
       {0xF0, 0x00, 0x03, 0x00, 0x00, 0x12, 0x34, 0x0A, 0, 0, 0, 0, 0x11, 0x05, 0x00, 0x80, 0x00, 0x02},
       "F0 00 03 00 00 12 34 0A 00 00 00 00 11 05 00 80 00 02"},
      {"fixed form cut short: the rest is 0",
       {0x70, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x0A, 0, 0, 0, 0, 0x28},
       "70 00 06 00 00 00 00 0A 00 00 00 00 28 00 00 00 00 00"},
      {"deferred fixed form stays deferred",
       {0x71, 0x00, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x11, 0x00},
       "71 00 03 00 00 00 00 0A 00 00 00 00 11 00 00 00 00 00"},
      {"descriptor form without descriptors",
       {0x72, 0x05, 0x64, 0x00, 0, 0, 0, 0x00},
       "70 00 05 00 00 00 00 0A 00 00 00 00 64 00 00 00 00 00"},
      {"descriptor form, only the header's first four bytes written",
       {0x72, 0x02, 0x04, 0x07},
       "70 00 02 00 00 00 00 0A 00 00 00 00 04 07 00 00 00 00"},
      {"deferred descriptor form",
       {0x73, 0x03, 0x11, 0x00, 0, 0, 0, 0x00},
       "71 00 03 00 00 00 00 0A 00 00 00 00 11 00 00 00 00 00"},
      {"information and sense-key specific descriptors move to their fixed places",
       {0x72, 0x03, 0x11, 0x05, 0,    0,    0,    20,   0x00, 0x0A,
        0x80, 0x00, 0,    0,    0,    0,    0x00, 0x01, 0x23, 0x45,  // information: LBA 0x12345, valid
        0x02, 0x06, 0x00, 0x00, 0x80, 0x00, 0x07, 0x00},             // sense-key specific
       "F0 00 03 00 01 23 45 0A 00 00 00 00 11 05 00 80 00 07"},
      {"an information field past 32 bits has no place in fixed form",
       {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 12, 0x00, 0x0A, 0x80, 0x00, 0, 0, 0, 1, 0, 0, 0, 5},
       "70 00 03 00 00 00 00 0A 00 00 00 00 11 00 00 00 00 00"},
      {"a descriptor longer than the sense written is passed over",
       {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 12, 0x00, 0x0A, 0x80, 0x00, 0, 0},
       "70 00 03 00 00 00 00 0A 00 00 00 00 11 00 00 00 00 00"},
      {"an unknown response code is no sense: aborted command",
       {0x7F, 0x00, 0x05, 0x00, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00},
       "70 00 0B 00 00 00 00 0A 00 00 00 00 00 00 00 00 00 00"},
      {"nothing written: aborted command", {}, "70 00 0B 00 00 00 00 0A 00 00 00 00 00 00 00 00 00 00"},
      {"fixed form too short to hold its key: aborted command",
       {0x70, 0x00},
       "70 00 0B 00 00 00 00 0A 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    // The status is CHECK CONDITION in every case, even where no sense was written, so a caller
    // can't mistake missing sense for success.
    const cdrom::CommandResult result = cdrom::DriveSense(c.written.data(), c.written.size());
    EXPECT_EQ(cdrom::kStatusCheckCondition, result.status) << c.what;
    // Comparing all 18 bytes also catches stray values in the places that should have stayed 0.
    EXPECT_EQ(c.fixed, Hex(result.sense, cdrom::kSenseLength)) << c.what;
  }
}

}  // namespace
