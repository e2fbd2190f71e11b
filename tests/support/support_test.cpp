// The shared test helpers: what they keep and remove, what they mask.
#include "support/folder_listing.h"
#include "support/golden.h"
#include "support/progress_mask.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// The probe's folders left in its own temporary folder, by tag.
std::vector<std::string> LeftBy(const std::string& failing, std::string* console) {
  // The probe gets a TMPDIR of its own, so that whatever is in there afterwards was left by the
  // probe.
  const std::string tmp = MakeTempDir("probe-tmp");
  RunSpec launch;
  launch.setEnv = {{"TMPDIR", tmp}, {"PROBE_FAIL", failing}};
  RunResult run = RunCommand(BuildPath("tests/temp_dirs_probe"), launch);
  *console = run.out;
  std::vector<std::string> tags;
  // "morvane-test-" has 13 characters and "-XXXXXX" has 7, so a name of 31 characters holds a tag
  // of 11, such as "probe-first".
  for (const std::string& name : NamesIn(tmp)) {
    // morvane-test-TAG-XXXXXX
    const std::string tag = name.substr(13, name.size() - 13 - 7);
    tags.push_back(tag);
    EXPECT_NE(std::string::npos, run.out.find("Kept for a look: " + tmp + "/" + name)) << run.out;
  }
  return tags;
}

TEST(TempDirs, RemovedWhenTheirTestPassesKeptAndNamedWhenItFails) {
  struct Case {
    const char* failing;
    std::vector<std::string> left;
  };
  // The suite's and the lasting folder stay when either test fails, a test's own folder only when
  // that test does. With "first", probe-lasting stays although the test that made it passed. The
  // lists are in NamesIn's sorted order.
  const Case cases[] = {
      {"", {}},
      {"first", {"probe-first", "probe-lasting", "probe-suite"}},
      {"second", {"probe-lasting", "probe-second", "probe-suite"}},
      {"first second", {"probe-first", "probe-lasting", "probe-second", "probe-suite"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    std::string console;
    EXPECT_EQ(c.left, LeftBy(c.failing, &console)) << console;
  }
}

TEST(ProgressMask, ClockFiguresAndOnlyThem) {
  // As many backspaces as update has characters after them.
  const std::string back(35, '\b');
  const std::string opening = "Dumping AUDIO track #2 - kelpa02.mp3....01:07 elapsed  12:59 remaining    ";
  const std::string update = back + "35%  00:04 elapsed  99:00 remaining";
  EXPECT_BYTES_EQ("Dumping AUDIO track #2 - kelpa02.mp3....##:## elapsed  ##:## remaining    " + back +
                      "35%  ##:## elapsed  ##:## remaining",
                  MaskProgress(opening + update));
  EXPECT_BYTES_EQ(back + "##%  ##:## elapsed  ##:## remaining done!",
                  MaskProgress(update + " done!", ProgressMask::kClockAndPercent));
  // Words of the same kind elsewhere are not figures of the line.
  for (const std::string text : {"12 elapsed", "1:23 remaining", "ab:cd elapsed", " elapsed", "35%"}) {
    // In "12 elapsed" and "1:23 remaining" the word starts at 2 and 4, too early for a
    // five-character clock before it; "ab:cd" has the length but no digits.
    EXPECT_BYTES_EQ(text, MaskProgress(text, ProgressMask::kClockAndPercent));
  }
  // With one space after the percent sign the word starts at 9, below the 10 that masking a
  // percentage needs, so 35 stays.
  EXPECT_BYTES_EQ("35% ##:## elapsed", MaskProgress("35% 00:04 elapsed", ProgressMask::kClockAndPercent));
}

}  // namespace
