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
const std::string kQuotes = "You cannot use double quotes in the prefix!\r\n";
const std::string kControls = "You cannot use control characters in the prefix!\r\n";
const std::string kEmpty = "The prefix is empty!\r\n";
const std::string kDots = "The prefix cannot be only dots!\r\n";
const std::string kNoOption = ": no such option\r\n";
const std::string kNoValue = ": the value after it is missing\r\n";
const std::string kBadQuality = ": the quality must be 0, 1 or 2\r\n";
const std::string kBadBitrate = ": the bitrate must be 32 to 320 kbit/s in steps of 16\r\n";
const std::string kBadRate = ": the resampling rate must be 8000 to 48000 Hz\r\n";
const std::string kOneFormat = ": only one audio format can be chosen\r\n";
const std::string kBadSpeed = ": the read speed must be 1 to 99 (times 176.4 kB/s) or max\r\n";
const std::string kBadOffset = ": the read offset must be -2940 to 2940 samples\r\n";
const std::string kDefaultMp3 = "MP3 files will be encoded as STEREO, 128kbps, 44100hz with NORMAL quality\r\n\r\n";

std::string Plan(const std::string& kinds, const std::string& prefix) {
  return "\r\nDumping " + kinds + "using " + prefix + " as a prefix\r\n";
}

bool FolderIsEmpty(const std::string& dir) {
  RunSpec launch;
  launch.args = {"-A", dir};
  return RunCommand("/bin/ls", launch).out.empty();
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
  std::string out;       // the whole of standard output
  std::string err = "";  // and of standard error
};

// Every way out before the drive is touched: exit status 1, nothing
// written, and exactly these bytes on standard output and standard error.
TEST(CommandLine, EndsEarlyWithItsMessage) {
  // "PREFIX.mount.cue.part" must fit in a file name of 255 bytes.
  const std::string longPrefix(241, 'k');
  const std::vector<EarlyExit> cases = {
      {{}, kUsage},
      {{"-a", "kelpa"}, kUsage, "-a" + kNoOption},  // holds only the start of a name
      {{"-v", "kelpa"}, kUsage, "-v" + kNoOption},
      {{"-bitrate", "kelpa"}, kUsage, "-bitrate" + kNoOption},  // "-BR" is not in "-BITRATE"
      {{"-resample", "kelpa"}, kUsage, "-resample" + kNoOption},
      {{"-kelpa"}, kUsage, "-kelpa" + kNoOption},    // an option, not a prefix
      {{"-cue"}, kUsage},                            // no prefix at all
      {{"kelpa", "-br"}, kUsage, "-br" + kNoValue},  // a value option as the last argument
      {{"-cue", "-Q"}, kUsage, "-Q" + kNoValue},
      {{"-q5", "kelpa"}, kUsage},  // kelpa is the value: no prefix left
      {{"-q", "-1", "kelpa"}, kUsage, "-q -1" + kBadQuality},
      {{"-q", "3", "kelpa"}, kUsage, "-q 3" + kBadQuality},
      {{"-br", "40", "kelpa"}, kUsage, "-br 40" + kBadBitrate},
      {{"-br", "16", "kelpa"}, kUsage, "-br 16" + kBadBitrate},
      {{"-br", "336", "kelpa"}, kUsage, "-br 336" + kBadBitrate},
      {{"-br", "99999999999999999999", "kelpa"}, kUsage, "-br 99999999999999999999" + kBadBitrate},  // no wrap
      {{"-rs", "7999", "kelpa"}, kUsage, "-rs 7999" + kBadRate},
      {{"-rs", "48001", "kelpa"}, kUsage, "-rs 48001" + kBadRate},
      {{"-rs", "0", "kelpa"}, kUsage, "-rs 0" + kBadRate},
      {{"-BR", "40", "-rs", "x", "-q", "9", "kelpa"},
       kUsage,
       "-q 9" + kBadQuality + "-br 40" + kBadBitrate + "-rs x" + kBadRate},
      {{"-speed", "0", "kelpa"}, kUsage, "-speed 0" + kBadSpeed},
      {{"-speed", "100", "kelpa"}, kUsage, "-speed 100" + kBadSpeed},
      {{"-speed", "fast", "kelpa"}, kUsage, "-speed fast" + kBadSpeed},
      {{"-SPEED", "-4", "kelpa"}, kUsage, "-speed -4" + kBadSpeed},
      {{"kelpa", "-speed"}, kUsage, "-speed" + kNoValue},
      {{"-speed", "4", "-speed", "maximum", "kelpa"}, kUsage, "-speed maximum" + kBadSpeed},
      {{"-offset", "2941", "kelpa"}, kUsage, "-offset 2941" + kBadOffset},
      {{"-Offset", "-2941", "-speed", "0", "kelpa"}, kUsage, "-speed 0" + kBadSpeed + "-offset -2941" + kBadOffset},
      {{"kelpa", "-offset"}, kUsage, "-offset" + kNoValue},
      {{"-off", "kelpa"}, kUsage, "-off" + kNoOption},
      {{"-version"}, kVersion},
      {{"-VERSION", "kelpa"}, kVersion},
      {{"-data-version", "kelpa"}, kVersion},
      {{"-version", "-nonsense"}, kVersion},                         // nothing after it is looked at
      {{"-nonsense", "-version"}, kUsage, "-nonsense" + kNoOption},  // the first fault ends the run
      {{"my game"}, kSpaces},
      {{"kelpa", "my game", "-version"}, kSpaces},
      {{"C:\\My Games\\my kelpa"}, kSpaces},
      {{longPrefix}, kTooLong},
      {{"dir/" + longPrefix}, kTooLong},
      {{"\"kelpa\""}, kQuotes},
      {{"kel\"pa"}, kQuotes},
      {{"kel\tpa"}, kControls},
      {{"kelpa\n"}, kControls},
      {{"kel\x7Fpa"}, kControls},
      {{"kelpa/"}, kEmpty},
      {{"C:\\games\\"}, kEmpty},
      {{""}, kEmpty},
      {{"", "kelpa"}, kEmpty},  // refused where it stands, like a space
      {{"."}, kDots},
      {{".."}, kDots},
      {{"games/..."}, kDots},
      {{"kelpa", "..", "other"}, kDots},
      // The formats exclude each other, named in one order whatever the
      // command line's; the line alone, no usage text.
      {{"-ogg", "-flac", "kelpa"}, "", "-ogg -flac" + kOneFormat},
      {{"-RAW", "-Ogg", "kelpa"}, "", "-ogg -raw" + kOneFormat},
      {{"-flac", "-cue", "-raw", "kelpa"}, "", "-flac -raw" + kOneFormat},
      {{"-raw", "-flac", "-ogg", "kelpa"}, "", "-ogg -flac -raw" + kOneFormat},
  };
  for (const EarlyExit& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) {
      shown += "[" + Visible(a) + "] ";
    }
    SCOPED_TRACE(shown);
    std::string dir = MakeTempDir("command_line");
    RunResult r = RunWith(c.args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_BYTES_EQ(c.out, r.out);
    EXPECT_BYTES_EQ(c.err, r.err);
    EXPECT_TRUE(FolderIsEmpty(dir));
  }
}

struct Plans {
  std::vector<std::string> args;
  std::string plan;  // how standard output begins: the plan line and MP3 settings line
};

// Runs that pass the options print their plan before they look for a drive.
TEST(CommandLine, PrintsThePlanOfTheRun) {
  const std::string longest(240, 'k');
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
      {{"-mono", "kelpa"},
       Plan("CUE DATA AUDIO ", "kelpa") +
           "MP3 files will be encoded as MONO, 128kbps, 44100hz with NORMAL quality\r\n\r\n"},
      {{"-q", "abc", "kelpa"},
       Plan("CUE DATA AUDIO ", "kelpa") +
           "MP3 files will be encoded as STEREO, 128kbps, 44100hz with LOW quality\r\n\r\n"},
      {{"-rs-q", "2", "-audio", "kelpa"},
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as STEREO, 128kbps, 44100hz with HIGH quality\r\n\r\n"},
      {{"-br", "144", "-br", " +320xyz", "-rs", "8000", "-audio", "kelpa"},
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as STEREO, 320kbps, 8000hz with NORMAL quality\r\n\r\n"},
      {{"-rs", "48000", "-br", "32", "-audio", "kelpa"},
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as STEREO, 32kbps, 48000hz with NORMAL quality\r\n\r\n"},
      {{"-rs", "12345", "-br", "304", "-audio", "kelpa"},
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as STEREO, 304kbps, 12345hz with NORMAL quality\r\n\r\n"},
      {{"-alt", "-br", "999", "-q", "7", "-audio", "kelpa"}, "\r\nAlternate dumping CUE using kelpa as a prefix\r\n"},
      {{"-cue", "C:\\games\\kelpa"}, Plan("CUE ", "kelpa")},
      {{"-cue", "a\\b/c"}, Plan("CUE ", "c")},
      {{"-cue", "a/b\\c"}, Plan("CUE ", "c")},
      {{"-cue", "C:kelpa"}, Plan("CUE ", "C:kelpa")},
      {{"-cue", "C:\\My Games\\kelpa"}, Plan("CUE ", "kelpa")},
      {{"-cue", "kelpa", "other"}, Plan("CUE ", "other")},
      {{"-cue", "100%s%n"}, Plan("CUE ", "100%s%n")},
      {{"-cue", longest}, Plan("CUE ", longest)},
      // The other formats: the MP3 line as it is, then theirs.
      {{"-ogg", "-ogg", "kelpa"},
       Plan("CUE DATA AUDIO ", "kelpa") + kDefaultMp3 +
           "Ogg Vorbis files will be encoded as STEREO, 44100hz at quality 4\r\n\r\n"},
      {{"-OGG", "-q", "0", "-rs", "22050", "-audio", "kelpa"},
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as STEREO, 128kbps, 22050hz with LOW quality\r\n\r\n" +
           "Ogg Vorbis files will be encoded as STEREO, 22050hz at quality 2\r\n\r\n"},
      {{"-ogg", "-br", "128", "-mono", "-audio", "kelpa"},  // the default rate, but asked for
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as MONO, 128kbps, 44100hz with NORMAL quality\r\n\r\n" +
           "Ogg Vorbis files will be encoded as MONO, 128kbps nominal, 44100hz\r\n\r\n"},
      {{"-flac", "-q", "2", "-audio", "kelpa"},
       Plan("AUDIO ", "kelpa") + "MP3 files will be encoded as STEREO, 128kbps, 44100hz with HIGH quality\r\n\r\n" +
           "FLAC files will be encoded as STEREO, 44100hz at compression level 8\r\n\r\n"},
      {{"-flac", "-q", "0", "-br", "320", "kelpa"},
       Plan("CUE DATA AUDIO ", "kelpa") +
           "MP3 files will be encoded as STEREO, 320kbps, 44100hz with LOW quality\r\n\r\n" +
           "FLAC files will be encoded as STEREO, 44100hz at compression level 0\r\n\r\n"},
      {{"-flac", "-cue", "kelpa"}, Plan("CUE ", "kelpa")},
      {{"-alt", "-ogg", "kelpa"}, "\r\nAlternate dumping CUE using kelpa as a prefix\r\n"},
  };
  for (const Plans& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) {
      shown += "[" + a.substr(0, 40) + "] ";
    }
    SCOPED_TRACE(shown);
    RunResult r = RunWith(c.args);
    EXPECT_EQ(r.status, 1);  // no drive here
    EXPECT_BYTES_EQ(c.plan, r.out.substr(0, c.plan.size()));
    // Nothing else of the plan follows: the next text is the drive's.
    EXPECT_EQ(r.out.find("Dumping", c.plan.size()), std::string::npos);
    EXPECT_EQ(r.out.find("MP3 files", c.plan.size()), std::string::npos);
    EXPECT_EQ(r.out.find("files will be", c.plan.size()), std::string::npos);
  }
}

// A run that goes on with several prefix arguments uses the last and says
// so; one prefix says nothing.
TEST(CommandLine, SeveralPrefixesNameTheOneUsed) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // what standard error begins with
  } cases[] = {
      {{"-cue", "monkey", "island"}, "2 prefixes given (monkey island): the last one, island, is used\r\n"},
      {{"a", "-cue", "C:\\games\\b", "c/d"}, "3 prefixes given (a C:\\games\\b c/d): the last one, d, is used\r\n"},
      {{"-cue", "kelpa"}, ""},
  };
  for (const Case& c : cases) {
    RunResult r = RunWith(c.args);
    EXPECT_EQ(0u, r.err.find(c.err)) << Visible(r.err);
    EXPECT_EQ(c.err.empty(), r.err.find("prefixes given") == std::string::npos) << Visible(r.err);
  }
}

}  // namespace
