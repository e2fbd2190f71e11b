// The built program ripping a disc of two sessions through a virtual drive,
// as a user would: the last audio track of session 1 ends at its session's
// lead-out, the data track of session 2 is copied whole, and the run ends
// with status 0, read-ahead on or off.
#include "disc_image/test_images.h"
#include "output/mp3_decode.h"
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

std::string MaskTimes(const std::string& out) {
  static const std::regex times("(\\d\\d%  )\\d\\d:\\d\\d elapsed  \\d\\d:\\d\\d remaining");
  return std::regex_replace(out, times, "$1##:## elapsed  ##:## remaining");
}

// The encoder's delay (576) and the decoder's (529) lead the decoded samples.
constexpr size_t kCodecDelay = 576 + 529;

TEST(TwoSessionRip, EachTrackEndsInItsOwnSession) {
  const test_images::TwoSessionDisc disc = test_images::WriteTwoSessionDisc(MakeTempDir("two_session_disc"));
  for (const char* readAhead : {"on", "off"}) {
    SCOPED_TRACE(std::string("read-ahead ") + readAhead);
    const std::string dir = MakeTempDir(std::string("two_session_rip_") + readAhead);
    RunSpec launch;
    launch.args = {"-cue", "-audio", "-data", "extra"};
    launch.setEnv = {{"VIRTUAL_CDROMS", disc.cue}, {"WNASPI32_READ_AHEAD", readAhead}};
    launch.workDir = dir;
    RunResult run = RunMorvane(launch);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("", run.err);
    EXPECT_BYTES_EQ(Golden("sessions/two_session_rip.txt"), MaskTimes(run.out));
    // The sheet lists the tracks as the table of contents gives them.
    EXPECT_BYTES_EQ(Golden("sessions/extra.cue"), ReadFileBytes(dir + "/extra.cue"));
    // The emulators' sheet puts the 11,400 sectors between the sessions,
    // which no file holds, back before track 3.
    EXPECT_BYTES_EQ(Golden("sessions/extra.mount.cue"), ReadFileBytes(dir + "/extra.mount.cue"));
    EXPECT_TRUE(ReadFileBytes(disc.data) == ReadFileBytes(dir + "/extra03.iso"));

    // Track 1 runs 300 sectors into track 2's INDEX 00; track 2 ends at the
    // lead-out of session 1, 300 sectors after its INDEX 01.
    for (int track : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "track " << track);
      DecodedMp3 mp3 = DecodeMp3(dir + "/extra0" + std::to_string(track) + ".mp3");
      ASSERT_TRUE(mp3.ok);
      const size_t frames = mp3.samples.size() / mp3.channels;
      EXPECT_GE(frames, 300 * 588 + kCodecDelay);
      EXPECT_LT(frames, 300 * 588 + kCodecDelay + 1152);
    }
  }
}

}  // namespace
