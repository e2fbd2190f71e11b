// Prefixes of every odd kind that still name a file: the files are named
// from the prefix byte for byte, in the current folder, and the console
// shows it unchanged. (Those that cannot are refused on the command line.)
#include "fault_support.h"
#include "support/folder_listing.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace {

std::set<std::string> FolderNames(const std::string& dir) {
  const std::vector<std::string> names = NamesIn(dir);
  return std::set<std::string>(names.begin(), names.end());
}

std::string CueFor(const std::string& prefix) {
  return "FILE \"" + prefix +
         "01.iso\" BINARY\r\nTRACK 1 MODE1/2352\r\nINDEX 1 00:00:00\r\n"
         "FILE \"" +
         prefix + "02.mp3\" BINARY\r\nTRACK 2 AUDIO\r\nINDEX 1 00:00:20\r\n";
}

std::string MountCueFor(const std::string& prefix) {
  return "FILE \"" + prefix +
         "01.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"
         "FILE \"" +
         prefix + "02.mp3\" MP3\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n";
}

TEST(OddPrefix, NamesTheFilesExactly) {
  const std::string longest(240, 'k');  // ".mount.cue.part" would bring a name to 255 bytes
  struct Case {
    std::string argument;
    std::string prefix;
  } cases[] = {
      {"%n%s%x%%", "%n%s%x%%"},
      {"it's", "it's"},
      {"..kelpa", "..kelpa"},
      {"nul.txt", "nul.txt"},  // a device's name on Windows only
      {"../kelpa", "kelpa"},
      {"..\\..\\kelpa", "kelpa"},
      {"C:kelpa", "C:kelpa"},
      {"C:..", "C:.."},
      {"*?[]$HOME;|&<>", "*?[]$HOME;|&<>"},
      {longest, longest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Visible(c.argument));
    std::string top = MakeTempDir("faults-prefix");
    std::string dir = top + "/work";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    RunSpec launch;
    launch.args = {c.argument};
    launch.setEnv["VIRTUAL_CDROMS"] = TinyDisc(top);
    launch.workDir = dir;
    RunResult run = RunMorvane(launch);
    // "PREFIX.mount.cue" is the longest name of a run: a prefix that only
    // just leaves room for "PREFIXnn.iso" has none for it.
    const std::string mountCue = c.prefix + ".mount.cue";
    const bool mountFits = mountCue.size() <= 255;
    EXPECT_EQ(mountFits ? 0 : 2, run.status);
    EXPECT_BYTES_EQ(mountFits ? "" : mountCue + ": " + std::strerror(ENAMETOOLONG) + "\r\n", run.err);
    EXPECT_BYTES_EQ(
        "\n"
        "Dumping CUE DATA AUDIO using " +
            c.prefix +
            " as a prefix\n"
            "MP3 files will be encoded as STEREO, 128kbps, 44100hz with NORMAL quality\n\n"
            "Creating cue sheet " +
            c.prefix +
            ".cue...done!\n"
            "Dumping ISO track #1 - " +
            c.prefix +
            "01.iso...done!\n"
            "Dumping AUDIO track #2 - " +
            c.prefix +
            "02.mp3...done!\n"
            "Creating cue sheet " +
            mountCue + "..." + (mountFits ? "done!" : "Could not open " + mountCue + " for writing") +
            "\n"
            "Creating log " +
            c.prefix +
            ".log...done!\n"
            "\nAll Done!\n",
        Screen(run.out));
    std::set<std::string> written = {c.prefix + ".cue", c.prefix + "01.iso", c.prefix + "02.mp3", c.prefix + ".log"};
    if (mountFits) {
      written.insert(mountCue);
      EXPECT_BYTES_EQ(MountCueFor(c.prefix), ReadFileBytes(dir + "/" + mountCue));
    }
    EXPECT_EQ(written, FolderNames(dir));
    EXPECT_EQ((std::set<std::string>{"work", "data.iso", "audio.bin", "tiny.cue"}), FolderNames(top));
    EXPECT_BYTES_EQ(CueFor(c.prefix), ReadFileBytes(dir + "/" + c.prefix + ".cue"));
    EXPECT_TRUE(ReadFileBytes(top + "/data.iso") == ReadFileBytes(dir + "/" + c.prefix + "01.iso"));
    EXPECT_TRUE(DecodeMp3(dir + "/" + c.prefix + "02.mp3").ok);
  }
}

}  // namespace
