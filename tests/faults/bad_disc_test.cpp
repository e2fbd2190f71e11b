// Drives that refuse sectors in the middle of a track, and disc images whose
// files shrink or vanish after the table of contents was read: a track stops
// at the first sector that cannot be had, never with made-up data, and is
// not reported done; the run says which sector and why, and ends with 2.
#include "fault_support.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const std::string kPrompt =
    "1 : Host Adaptor-0, Target-0, Lun-0\r\n"
    "2 : Host Adaptor-0, Target-1, Lun-0\r\n"
    "\r\nPlease choose which CDROM to use.\r\n";

std::string ReferenceIso(size_t sectors) {
  return ReadFileBytes(SamplePath("reference/track01.iso")).substr(0, sectors * 2048);
}

// Decodes dir/name and checks it holds the first sectors of the reference
// track, no more and no less (within the encoder's delay and padding).
void ExpectAudioPrefix(const std::string& path, const std::string& referencePcm, size_t sectors) {
  SCOPED_TRACE(path);
  Decoded decoded = DecodeMp3(path);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(2, decoded.channels);
  EXPECT_EQ(44100, decoded.rate);
  const size_t frames = sectors * 588;
  EXPECT_GE(decoded.Frames() + 1152, frames);
  EXPECT_LE(decoded.Frames(), frames + 1152 + 2400);
  if (sectors > 200) {
    EXPECT_GT(Likeness(decoded, referencePcm.substr(0, frames * 4)), 0.9);
  }
}

// Sector 100 of the data track and sector 1000 of track 2 (LBA 283 + 1000)
// are scratched: both tracks stop there, and the run goes on with whole
// later tracks.
TEST(BadDisc, SectorsRefusedMidTrack) {
  std::string dir = MakeTempDir("faults-scratch");
  std::string sheet = SampleSheet(dir, "REM MORVANE_UNREADABLE 100 1283-1290\n");
  ASSERT_FALSE(sheet.empty());
  RunSpec launch;
  launch.args = {"kelpa"};
  launch.setEnv["VIRTUAL_CDROMS"] = sheet;
  launch.workDir = dir;
  RunResult run = RunMorvane(launch);
  EXPECT_EQ(2, run.status);
  EXPECT_BYTES_EQ(
      "Read error in track 1 at sector 100: medium error: unrecovered read error\r\n"
      "Read error in track 2 at sector 1283: medium error: unrecovered read error\r\n",
      run.err);
  EXPECT_BYTES_EQ(Golden("faults/scratched-rip.screen"), Screen(run.out));
  EXPECT_BYTES_EQ(Golden("aspi/kelpa.cue"), ReadFileBytes(dir + "/kelpa.cue"));
  EXPECT_TRUE(ReadFileBytes(dir + "/kelpa01.iso") == ReferenceIso(100));
  ExpectAudioPrefix(dir + "/kelpa02.mp3", ReadFileBytes(SamplePath("reference/track02.pcm")), 1000);
  ExpectAudioPrefix(dir + "/kelpa03.mp3", ReadFileBytes(SamplePath("reference/track03.pcm")), 3900);
}

// The image file is cut short, or removed, while the program waits for the
// drive choice: after the table of contents was read from the sheet.
TEST(BadDisc, ImageChangesUnderTheProgram) {
  const size_t kRaw = 2352;
  const std::string scratch = ": medium error: unrecovered read error\r\n";
  struct Case {
    const char* name;
    std::function<void(const std::string& bin)> change;
    size_t isoSectors;    // the data track's sectors that reach the image
    size_t track2Sectors;  // and the audio track's
    std::string err;
    const char* screen;
  } cases[] = {
      {"cut in the data track", [&](const std::string& bin) { ASSERT_EQ(0, truncate(bin.c_str(), 50 * kRaw)); }, 50,
       0,
       "Read error in track 1 at sector 50" + scratch + "Read error in track 2 at sector 283" + scratch +
           "Read error in track 3 at sector 4858" + scratch + "Read error in track 4 at sector 8758" + scratch +
           "kelpa.mount.cue: ends before track 2: no file holds any of its sectors\r\n",
       "faults/cut-in-data.screen"},
      {"cut in track 2", [&](const std::string& bin) { ASSERT_EQ(0, truncate(bin.c_str(), 1283 * kRaw + 100)); },
       133, 1000,
       "Read error in track 2 at sector 1283" + scratch + "Read error in track 3 at sector 4858" + scratch +
           "Read error in track 4 at sector 8758" + scratch +
           "kelpa.mount.cue: ends before track 3: no file holds any of its sectors\r\n",
       "faults/cut-in-track2.screen"},
      // An open file outlives its name: the whole disc is still read.
      {"removed", [&](const std::string& bin) { ASSERT_EQ(0, unlink(bin.c_str())); }, 133, 4575, "",
       "faults/shrink-rip.screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = MakeTempDir("faults-shrink");
    std::string sheet = SampleSheet(dir, "", true);
    RunResult run = RunThroughPrompt({"-data", "-audio", "kelpa"}, sheet + ":empty", dir,
                                     [&] { c.change(dir + "/sample.bin"); }, "1");
    EXPECT_EQ(c.err.empty() ? 0 : 2, run.status);
    EXPECT_BYTES_EQ(c.err, run.err);
    EXPECT_NE(std::string::npos, run.out.find(kPrompt));
    EXPECT_BYTES_EQ(Golden(c.screen), Screen(run.out));
    EXPECT_TRUE(ReadFileBytes(dir + "/kelpa01.iso") == ReferenceIso(c.isoSectors))
        << ReadFileBytes(dir + "/kelpa01.iso").size() / 2048 << " sectors";
    if (c.track2Sectors > 0) {
      ExpectAudioPrefix(dir + "/kelpa02.mp3", ReadFileBytes(SamplePath("reference/track02.pcm")), c.track2Sectors);
    } else {
      EXPECT_LE(DecodeMp3(dir + "/kelpa02.mp3").Frames(), 2400u);
    }
  }
}

}  // namespace
