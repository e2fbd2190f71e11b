// Drives that refuse sectors in the middle of a track, and disc images whose
// files shrink or vanish after the table of contents was read: a sector
// that cannot be had is given in zeros (silence for audio), the rest of the
// track is read, and the track is not reported done but kept as NAME.part;
// a track that does not read for 150 sectors in a row is given up there.
// The run says which sectors and why, and ends with 2.
#include "fault_support.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const std::string kPrompt =
    "1 : Host Adaptor-0, Target-0, Lun-0\r\n"
    "2 : Host Adaptor-0, Target-1, Lun-0\r\n"
    "\r\nPlease choose which CDROM to use.\r\n";

// The first sectors of the reference image, then zeroSectors of zeros.
std::string ReferenceIso(size_t sectors, size_t zeroSectors = 0) {
  return ReadFileBytes(SamplePath("reference/track01.iso")).substr(0, sectors * 2048) +
         std::string(zeroSectors * 2048, '\0');
}

// Decodes dir/name and checks it holds as many sectors as the first sectors
// of the reference track, no more and no less (within the encoder's delay
// and padding), and sounds like it.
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

// Sector 100 of the data track and sectors 1000 to 1007 of track 2 (LBA
// 283 + 1000 on) are scratched: both tracks are read to their ends with
// those sectors in zeros, and the later tracks are whole.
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
      "kelpa01.iso.part: kept, not whole\r\n"
      "Read errors in track 2 at sectors 1283 to 1290 (8 sectors): medium error: unrecovered read error\r\n"
      "kelpa02.mp3.part: kept, not whole\r\n",
      run.err);
  EXPECT_BYTES_EQ(Golden("faults/scratched-rip.screen"), Screen(run.out));
  EXPECT_BYTES_EQ(Golden("aspi/kelpa.cue"), ReadFileBytes(dir + "/kelpa.cue"));
  std::string iso = ReferenceIso(133);
  iso.replace(100 * 2048, 2048, std::string(2048, '\0'));
  EXPECT_FALSE(FileExists(dir + "/kelpa01.iso"));
  EXPECT_FALSE(FileExists(dir + "/kelpa02.mp3"));
  EXPECT_TRUE(ReadFileBytes(dir + "/kelpa01.iso.part") == iso);
  ExpectAudioPrefix(dir + "/kelpa02.mp3.part", ReadFileBytes(SamplePath("reference/track02.pcm")), 4575);
  ExpectAudioPrefix(dir + "/kelpa03.mp3", ReadFileBytes(SamplePath("reference/track03.pcm")), 3900);
}

// The image file is cut short, or removed, while the program waits for the
// drive choice: after the table of contents was read from the sheet.
TEST(BadDisc, ImageChangesUnderTheProgram) {
  const size_t kRaw = 2352;
  const std::string scratch = ": medium error: unrecovered read error\r\n";
  auto kept = [](const char* name) { return std::string(name) + ".part: kept, not whole\r\n"; };
  auto givenUp = [&](int track, int from) {
    std::string t = std::to_string(track), f = std::to_string(from), to = std::to_string(from + 149);
    return "Read errors in track " + t + " at sectors " + f + " to " + to + " (150 sectors)" + scratch + "Track " + t +
           " given up at sector " + to + ": 150 sectors in a row could not be read\r\n";
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& bin)> change;
    size_t isoSectors;     // the data track's sectors that reach the image
    size_t isoZeros;       // and the zero sectors after them
    size_t track2Sectors;  // the audio track's sectors that reach the MP3, silence included
    std::string err;
    const char* screen;
  } cases[] = {
      // The data track's file system runs to its last sector: every sector
      // after the cut is one that could not be read, run-out window or not.
      {"cut in the data track", [&](const std::string& bin) { ASSERT_EQ(0, truncate(bin.c_str(), 50 * kRaw)); }, 50, 83,
       150,
       "Read errors in track 1 at sectors 50 to 132 (83 sectors)" + scratch + kept("kelpa01.iso") + givenUp(2, 283) +
           kept("kelpa02.mp3") + givenUp(3, 4858) + kept("kelpa03.mp3") + givenUp(4, 8758) + kept("kelpa04.mp3"),
       "faults/cut-in-data.screen"},
      {"cut in track 2", [&](const std::string& bin) { ASSERT_EQ(0, truncate(bin.c_str(), 1283 * kRaw + 100)); }, 133,
       0, 1150,
       givenUp(2, 1283) + kept("kelpa02.mp3") + givenUp(3, 4858) + kept("kelpa03.mp3") + givenUp(4, 8758) +
           kept("kelpa04.mp3"),
       "faults/cut-in-track2.screen"},
      // An open file outlives its name: the whole disc is still read.
      {"removed", [&](const std::string& bin) { ASSERT_EQ(0, unlink(bin.c_str())); }, 133, 0, 4575, "",
       "faults/shrink-rip.screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = MakeTempDir("faults-shrink");
    std::string sheet = SampleSheet(dir, "", true);
    RunResult run = RunThroughPrompt(
        {"-data", "-audio", "kelpa"}, sheet + ":empty", dir, [&] { c.change(dir + "/sample.bin"); }, "1");
    EXPECT_EQ(c.err.empty() ? 0 : 2, run.status);
    EXPECT_BYTES_EQ(c.err, run.err);
    EXPECT_NE(std::string::npos, run.out.find(kPrompt));
    EXPECT_BYTES_EQ(Golden(c.screen), Screen(run.out));
    // A track that is not whole is there only as NAME.part.
    auto left = [&](const std::string& name) {
      bool part = c.err.find(name + ".part") != std::string::npos;
      EXPECT_NE(part, FileExists(dir + "/" + name)) << name;
      return dir + "/" + name + (part ? ".part" : "");
    };
    std::string iso = left("kelpa01.iso");
    EXPECT_TRUE(ReadFileBytes(iso) == ReferenceIso(c.isoSectors, c.isoZeros))
        << ReadFileBytes(iso).size() / 2048 << " sectors";
    ExpectAudioPrefix(left("kelpa02.mp3"), ReadFileBytes(SamplePath("reference/track02.pcm")), c.track2Sectors);
  }
}

}  // namespace
