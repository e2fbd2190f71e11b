// Which prefixes name a device of the system rather than a file, and which
// names one folder that ignores case takes for the same.
#include "services/case_folding.h"
#include "services/file_names.h"
#include "services/run_lock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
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
      {"CONIN$", true},
      {"conout$", true},
      {"Conin$.cue", true},
      {"C:CONOUT$", true},
      // The track files put two digits after the prefix, so these make
      // files ("COM" + "01.iso"), and so do longer or shorter names.
      {"COM", false},
      {"LPT", false},
      // Reserved by Windows, yet files under Wine (tried), and so here.
      {"COM0", false},
      {"LPT0", false},
      {"COM\xB9", false},
      {"CONIN", false},
      {"CONOUT$$", false},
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

// Simple case folding: status C and S of Unicode's table, never the full
// foldings (status F) that change a name's length.
TEST(CaseFolding, FoldsAsAFolderThatIgnoresCase) {
  struct Case {
    uint32_t c, folded;
    const char* what;
  } cases[] = {
      {'A', 'a', "ASCII"},
      {'a', 'a', "already folded"},
      {'0', '0', "no case"},
      {0xC4, 0xE4, "A with diaeresis"},
      {0xD7, 0xD7, "the multiplication sign between two cased runs"},
      {0x100, 0x101, "Latin Extended-A, every other code point"},
      {0x101, 0x101, "its small letter"},
      {0x3A3, 0x3C3, "capital sigma"},
      {0x3C2, 0x3C3, "final sigma"},
      {0x1E9E, 0xDF, "capital sharp s (status S; F would make it ss)"},
      {0x212A, 'k', "Kelvin sign"},
      {0x13F8, 0x13F0, "Cherokee small letter, folded to the capital"},
      {0x10400, 0x10428, "Deseret, beyond the BMP"},
      {0x1E921, 0x1E943, "Adlam, the last run"},
      {0x10FFFF, 0x10FFFF, "the last code point"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.folded, FoldCase(c.c)) << c.what;
  }
}

TEST(CaseFolding, LockNamesFoldTheNameOnly) {
  EXPECT_EQ(RunLockName("\xC3\x84rger"), RunLockName("\xC3\xA4rger"));                          // Ärger, ärger
  EXPECT_EQ(RunLockName("\xCE\xA3\xCE\xBF\xCF\x82"), RunLockName("\xCF\x83\xCE\xBF\xCF\x83"));  // Σος, σοσ
  EXPECT_EQ(RunLockName("KELPA"), RunLockName("kelpa"));
  EXPECT_NE(RunLockName("kelpa"), RunLockName("kelpb"));
  EXPECT_NE(RunLockName("\xC3\xA4rger"), RunLockName("arger"));
  // A byte that is no part of UTF-8 is a name of its own, folded nowhere.
  EXPECT_NE(RunLockName("\xC4rger"), RunLockName("\xE4rger"));
  EXPECT_EQ(RunLockName("\xC4rger"), RunLockName("\xC4RGER"));
  // The folder part is kept as it is.
  EXPECT_EQ("Dir/" + RunLockName("kelpa"), RunLockName("Dir/KELPA"));
  // ASCII names keep the lock they always had.
  EXPECT_EQ(".morvane-", RunLockName("kelpa").substr(0, 9));
}

// The committed table is the one the generator makes from Debian's copy of
// CaseFolding.txt (package unicode-data).
TEST(CaseFolding, TableIsTheGeneratorsFromCaseFoldingTxt) {
  const char* source = "/usr/share/unicode/CaseFolding.txt";
  if (!std::ifstream(source)) {
    GTEST_SKIP() << "no " << source << " (unicode-data)";
  }
  std::string command = std::string("python3 ") + MORVANE_SOURCE_DIR + "/tools/case-folding.py " + source;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string made;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    made.append(buffer, got);
  }
  ASSERT_EQ(0, pclose(pipe));
  std::ifstream committed(std::string(MORVANE_SOURCE_DIR) + "/platform/services/case_folding_table.inc");
  std::stringstream text;
  text << committed.rdbuf();
  EXPECT_EQ(text.str(), made);
}

}  // namespace
