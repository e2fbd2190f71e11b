// The command line as a user types it: arguments in, console bytes and exit
// status out. Runs that get past the options meet no drive at all here
// (VIRTUAL_CDROMS is set to no drive), so they end where the drive is needed.
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kUsage = Golden("app/usage.txt");
const std::string kVersion = "MORVANE by Zalvo version 1.0\r\n";
const std::string kSpaces = "You cannot use spaces in the prefix!\r\n";
const std::string kTooLong = "The prefix is too long!\r\n";
const std::string kDefaultMp3 = "MP3 files will be encoded as STEREO, 128kbps, 44100hz with NORMAL quality\r\n\r\n";

std::string Plan(const std::string& kinds, const std::string& prefix) {
  return "\r\nDumping " + kinds + "using " + prefix + " as a prefix\r\n";
}

RunResult RunWith(const std::vector<std::string>& args, const std::string& workDir = "") {
  RunSpec launch;
  launch.args = args;
  launch.setEnv["VIRTUAL_CDROMS"] = "";
  launch.workDir = workDir;
  return RunMorvane(launch);
}

struct EarlyExit {
  std::vector<std::string> args;
  std::string out;  // the whole of standard output
};

// Every way out before the drive is touched: exit status 1, nothing on
// standard error, and exactly these bytes on standard output.
TEST(CommandLine, EndsEarlyWithItsMessage) {
  const std::string longPrefix(2955, 'k');
  const std::vector<EarlyExit> cases = {
      {{}, kUsage},
      {{"-a", "kelpa"}, kUsage},              // holds only the start of a name
      {{"-v", "kelpa"}, kUsage},
      {{"-bitrate", "kelpa"}, kUsage},        // "-BR" is not in "-BITRATE"
      {{"-resample", "kelpa"}, kUsage},
      {{"-kelpa"}, kUsage},                   // an option, not a prefix
      {{"-cue"}, kUsage},                     // no prefix at all
      {{"kelpa", "-br"}, kUsage},             // a value option as the last argument
      {{"-q5", "kelpa"}, kUsage},             // kelpa is the value: no prefix left
      {{"-q", "-1", "kelpa"}, kUsage},
      {{"-q", "3", "kelpa"}, kUsage},
      {{"-br", "40", "kelpa"}, kUsage},
      {{"-br", "16", "kelpa"}, kUsage},
      {{"-br", "336", "kelpa"}, kUsage},
      {{"-br", "99999999999999999999", "kelpa"}, kUsage},  // no wrap into range
      {{"-rs", "7999", "kelpa"}, kUsage},
      {{"-rs", "48001", "kelpa"}, kUsage},
      {{"-rs", "0", "kelpa"}, kUsage},
      {{"-version"}, kVersion},
      {{"-VERSION", "kelpa"}, kVersion},
      {{"-data-version", "kelpa"}, kVersion},
      {{"-version", "-nonsense"}, kVersion},  // nothing after it is looked at
      {{"-nonsense", "-version"}, kUsage},    // the first fault ends the run
      {{"my game"}, kSpaces},
      {{"kelpa", "my game", "-version"}, kSpaces},
      {{"C:\\My Games\\my kelpa"}, kSpaces},
      {{longPrefix}, kTooLong},
      {{"dir/" + longPrefix}, kTooLong},
  };
  for (const EarlyExit& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    RunResult r = RunWith(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_BYTES_EQ(c.out, r.out);
    EXPECT_EQ(r.err, "");
  }
}

struct Plans {
  std::vector<std::string> args;
  std::string plan;  // how standard output begins: the plan line and MP3 settings line
};

// Runs that pass the options print their plan before they look for a drive.
TEST(CommandLine, PrintsThePlanOfTheRun) {
  const std::string longest(2954, 'k');
  const std::vector<Plans> cases = {
      {{"kelpa"}, Plan("CUE DATA AUDIO ", "kelpa") + kDefaultMp3},
      {{"-CUE", "kelpa"}, Plan("CUE ", "kelpa")},
      {{"-Cue", "kelpa"}, Plan("CUE ", "kelpa")},
      {{"-cuesheet", "kelpa"}, Plan("CUE ", "kelpa")},
      {{"--cue", "kelpa"}, Plan("CUE ", "kelpa")},
      {{"-data-cue", "kelpa"}, Plan("CUE ", "kelpa")},  // "-CUE" is searched for first
      {{"-audio", "-cue", "kelpa"}, Plan("CUE AUDIO ", "kelpa") + kDefaultMp3},
      {{"-data", "kelpa"}, Plan("DATA ", "kelpa")},
      {{"-audio", "-audio", "kelpa"}, Plan("AUDIO ", "kelpa") + kDefaultMp3},
      {{"-mono", "kelpa"}, Plan("CUE DATA AUDIO ", "kelpa") +
                               "MP3 files will be encoded as MONO, 128kbps, 44100hz with NORMAL quality\r\n\r\n"},
      {{"-q", "abc", "kelpa"}, Plan("CUE DATA AUDIO ", "kelpa") +
                                   "MP3 files will be encoded as STEREO, 128kbps, 44100hz with LOW quality\r\n\r\n"},
      {{"-rs-q", "2", "-audio", "kelpa"},
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as STEREO, 128kbps, 44100hz with HIGH quality\r\n\r\n"},
      {{"-br", "144", "-br", " +320xyz", "-rs", "8000", "-audio", "kelpa"},
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as STEREO, 320kbps, 8000hz with NORMAL quality\r\n\r\n"},
      {{"-rs", "48000", "-br", "32", "-audio", "kelpa"},
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as STEREO, 32kbps, 48000hz with NORMAL quality\r\n\r\n"},
      {{"-rs", "12345", "-br", "304", "-audio", "kelpa"},
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as STEREO, 304kbps, 12345hz with NORMAL quality\r\n\r\n"},
      {{"-alt", "-br", "999", "-q", "7", "-audio", "kelpa"},
       "\r\nAlternate dumping CUE using kelpa as a prefix\r\n"},
      {{"-cue", "C:\\games\\kelpa"}, Plan("CUE ", "kelpa")},
      {{"-cue", "a\\b/c"}, Plan("CUE ", "c")},
      {{"-cue", "a/b\\c"}, Plan("CUE ", "c")},
      {{"-cue", "C:kelpa"}, Plan("CUE ", "C:kelpa")},
      {{"-cue", "kelpa/"}, Plan("CUE ", "")},
      {{"-cue", ""}, Plan("CUE ", "")},
      {{"-cue", "C:\\My Games\\kelpa"}, Plan("CUE ", "kelpa")},
      {{"-cue", "kelpa", "other"}, Plan("CUE ", "other")},
      {{"-cue", "100%s%n"}, Plan("CUE ", "100%s%n")},
      {{"-cue", longest}, Plan("CUE ", longest)},
  };
  for (const Plans& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a.substr(0, 40) + "] ";
    SCOPED_TRACE(shown);
    RunResult r = RunWith(c.args);
    EXPECT_EQ(r.status, 1);  // no drive here
    EXPECT_BYTES_EQ(c.plan, r.out.substr(0, c.plan.size()));
    // Nothing else of the plan follows: the next text is the drive's.
    EXPECT_EQ(r.out.find("Dumping", c.plan.size()), std::string::npos);
    EXPECT_EQ(r.out.find("MP3 files", c.plan.size()), std::string::npos);
  }
}

}  // namespace
