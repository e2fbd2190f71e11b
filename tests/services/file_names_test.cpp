// Which prefixes name a device of the system rather than a file.
#include "services/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileNames, WindowsDevicesAloneOrBeforeADot) {
  struct Case {
    const char* prefix;
    bool device;
  } cases[] = {
      {"CON", true},
      {"con", true},
      {"Prn", true},
      {"aux", true},
      {"NUL", true},
      {"nul.txt", true},
      {"Com1.x", true},
      {"COM9", true},
      {"lpt1", true},
      {"LPT9.tar.gz", true},
      {"C:nul", true},
      {"d:CON.x", true},
      {"nul.", true},
      // The track files put two digits after the prefix, so these make
      // files ("COM" + "01.iso"), and so do longer or shorter names.
      {"COM", false},
      {"LPT", false},
      {"COM0", false},
      {"LPT10", false},
      {"COMA", false},
      {"CONSOLE", false},
      {"NULL", false},
      {"NU", false},
      {"xnul", false},
      {"kelpa.nul", false},
      {"C:", false},
      {"C:kelpa", false},
      {"CC:nul", false},
      {".nul", false},
      {"kelpa", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.device, IsWindowsDevicePrefix(c.prefix)) << c.prefix;
  }
}

TEST(FileNames, NoDevicesHere) {
  for (const char* prefix : {"NUL", "con.txt", "COM1", "kelpa"}) {
    EXPECT_FALSE(PrefixNamesADevice(prefix)) << prefix;
  }
}

}  // namespace
