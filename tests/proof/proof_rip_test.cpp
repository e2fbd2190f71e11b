// Rips of the sample disc by the built program, proved as a user would
// prove them: the log's checksums against the same checksums worked out by
// independent_checksums.py from the disc's own bytes, the log against a
// golden, -offset against the disc's samples shifted by hand, -verify.
#include "independent_checksums.h"
#include "support/golden.h"
#include "support/run_program.h"
#include "support/temp_dirs.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

constexpr size_t kSector = 2352;

// The log as "Track N" sections of keys, the run's own keys under 0.
using LogSections = std::map<unsigned, std::map<std::string, std::string>>;

LogSections ParseLog(const std::string& text) {
  LogSections sections;
  unsigned section = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.rfind("Track ", 0) == 0) {
      section = static_cast<unsigned>(std::stoul(line.substr(6)));
      continue;
    }
    size_t colon = line.find(": ");
    if (colon != std::string::npos) {
      size_t start = line.find_first_not_of(' ');
      sections[section][line.substr(start, colon - start)] = line.substr(colon + 2);
    }
  }
  return sections;
}

struct Independent {
  std::string crc32, sha1, arv1, arv2;
};

Independent Checksums(const std::string& bytes, const std::vector<std::string>& flags = {}) {
  std::map<std::string, std::string> values = IndependentChecksums(bytes, flags);
  return {values["crc32"], values["sha1"], values["arv1"], values["arv2"]};
}

struct Rip {
  RunResult run;
  std::string dir;
  LogSections log;
};

Rip RipSample(const std::vector<std::string>& args) {
  Rip rip;
  rip.dir = MakeTempDir("proof-rip");
  RunSpec launch;
  launch.args = args;
  launch.args.push_back("kelpa");
  launch.setEnv = {{"VIRTUAL_CDROMS", BuildPath("sample/sample.cue")}};
  launch.workDir = rip.dir;
  rip.run = RunMorvane(launch);
  rip.log = ParseLog(ReadFileBytes(rip.dir + "/kelpa.log"));
  return rip;
}

// The sample disc's audio tracks: their sectors, and the bytes a drive
// reads for them.
struct AudioTrack {
  unsigned number;
  int32_t start, end;
  const char* reference;
};
const AudioTrack kAudioTracks[] = {
    {2, 283, 4858, "track02.pcm"}, {3, 4858, 8758, "track03.pcm"}, {4, 8758, 13258, "track04.pcm"}};
constexpr int32_t kFirstAudioSector = 133;  // track 2's pause, audio, after the data track's 133 sectors

// Every sample a drive reads as audio, from kFirstAudioSector to the
// lead-out: the pause from the disc image, then each track's reference PCM.
std::string DiscAudio() {
  std::string audio = ReadFileBytes(BuildPath("sample/sample.bin")).substr(kFirstAudioSector * kSector, 150 * kSector);
  for (const AudioTrack& track : kAudioTracks) {
    audio += ReadFileBytes(BuildPath(std::string("sample/reference/") + track.reference));
  }
  return audio;
}

// The bytes of sectors start to end read from sample start x 588 + offset
// on, zeros where that lies outside what the drive reads.
std::string Shifted(const std::string& audio, int32_t start, int32_t end, int32_t offset) {
  std::string bytes((end - start) * kSector, '\0');
  const int64_t first = int64_t(kFirstAudioSector) * 588;
  for (int64_t s = 0; s < int64_t(end - start) * 588; ++s) {
    int64_t at = int64_t(start) * 588 + s + offset - first;
    if (at >= 0 && at * 4 + 4 <= int64_t(audio.size())) {
      bytes.replace(s * 4, 4, audio, at * 4, 4);
    }
  }
  return bytes;
}

// The log's checksums of the sample disc: the data track's Copy CRC of its
// user data and SHA-1 of its raw sectors as the disc image holds them, and
// each audio track's CRC and AccurateRip values from its reference PCM
// (track 4 the disc's last, track 2 not its first: track 1 is data).
TEST(ProofRip, SampleDiscChecksumsAreTheDiscs) {
  Rip rip = RipSample({});
  ASSERT_EQ(0, rip.run.status) << rip.run.err;
  EXPECT_BYTES_EQ(Golden("proof/sample.log"), ReadFileBytes(rip.dir + "/kelpa.log"));

  Independent userData = Checksums(ReadFileBytes(BuildPath("sample/reference/track01.iso")));
  Independent raw = Checksums(ReadFileBytes(BuildPath("sample/sample.bin")).substr(0, 133 * kSector));
  EXPECT_EQ(userData.crc32, rip.log[1]["Copy CRC"]);
  EXPECT_EQ(raw.sha1, rip.log[1]["Raw SHA-1"]);
  for (const AudioTrack& track : kAudioTracks) {
    SCOPED_TRACE(track.number);
    Independent pcm = Checksums(ReadFileBytes(BuildPath(std::string("sample/reference/") + track.reference)),
                                track.number == 4 ? std::vector<std::string>{"last"} : std::vector<std::string>{});
    EXPECT_EQ(pcm.crc32, rip.log[track.number]["Copy CRC"]);
    EXPECT_EQ(pcm.arv1, rip.log[track.number]["AccurateRip v1"]);
    EXPECT_EQ(pcm.arv2, rip.log[track.number]["AccurateRip v2"]);
  }
}

// With -raw the data track's sectors are the drive's own: the SHA-1 and the
// Copy CRC are of the 2352-byte sectors written, the audio tracks' the same
// as an encoding rip's.
TEST(ProofRip, RawRipProvesTheSectorsAsRead) {
  Rip rip = RipSample({"-raw"});
  ASSERT_EQ(0, rip.run.status) << rip.run.err;
  Independent raw = Checksums(ReadFileBytes(rip.dir + "/kelpa01.bin"));
  EXPECT_EQ(Checksums(ReadFileBytes(BuildPath("sample/sample.bin")).substr(0, 133 * kSector)).sha1, raw.sha1);
  EXPECT_EQ(raw.sha1, rip.log[1]["Raw SHA-1"]);
  EXPECT_EQ(raw.crc32, rip.log[1]["Copy CRC"]);
  EXPECT_EQ("as read", rip.log[1]["Raw sectors"]);
  Rip encoded = RipSample({"-audio"});
  for (const AudioTrack& track : kAudioTracks) {
    SCOPED_TRACE(track.number);
    EXPECT_EQ(Checksums(ReadFileBytes(rip.dir + "/kelpa0" + std::to_string(track.number) + ".bin")).crc32,
              rip.log[track.number]["Copy CRC"]);
    EXPECT_EQ(encoded.log[track.number]["AccurateRip v2"], rip.log[track.number]["AccurateRip v2"]);
  }
}

// A drive that reads exactly, corrected by N: every track is the disc's
// samples from start x 588 + N on, across the tracks' boundaries, zeros
// past the lead-out; the tracks keep their lengths.
TEST(ProofRip, OffsetShiftsEveryTrackAcrossItsBoundaries) {
  const std::string audio = DiscAudio();
  for (int32_t offset : {6, -1000, 2940}) {
    SCOPED_TRACE(offset);
    Rip rip = RipSample({"-audio", "-offset", std::to_string(offset)});
    EXPECT_EQ(0, rip.run.status) << rip.run.err;
    EXPECT_EQ(std::to_string(offset) + " samples", rip.log[0]["Read offset correction"]);
    for (const AudioTrack& track : kAudioTracks) {
      SCOPED_TRACE(track.number);
      Independent expected =
          Checksums(Shifted(audio, track.start, track.end, offset),
                    track.number == 4 ? std::vector<std::string>{"last"} : std::vector<std::string>{});
      EXPECT_EQ(std::to_string(track.end - track.start), rip.log[track.number]["Sectors copied"]);
      EXPECT_EQ(expected.crc32, rip.log[track.number]["Copy CRC"]);
      EXPECT_EQ(expected.arv1, rip.log[track.number]["AccurateRip v1"]);
      EXPECT_EQ(expected.arv2, rip.log[track.number]["AccurateRip v2"]);
    }
  }
}

// -verify on a drive that reads the same twice: nothing read again, the
// first read's CRC equal to the copy's, the console as without it.
TEST(ProofRip, VerifyOfACleanDiscAgrees) {
  Rip plain = RipSample({"-audio"});
  Rip verified = RipSample({"-audio", "-verify"});
  EXPECT_EQ(0, verified.run.status);
  EXPECT_BYTES_EQ("", verified.run.err);
  for (const AudioTrack& track : kAudioTracks) {
    SCOPED_TRACE(track.number);
    EXPECT_EQ(plain.log[track.number]["Copy CRC"], verified.log[track.number]["Verify CRC"]);
    EXPECT_EQ(plain.log[track.number]["Copy CRC"], verified.log[track.number]["Copy CRC"]);
    EXPECT_EQ("none", verified.log[track.number]["Re-read"]);
    EXPECT_EQ("not verified", plain.log[track.number]["Verify CRC"]);
  }
}

// The bound of -offset, named before the usage text.
TEST(ProofRip, OffsetBeyondFiveSectorsIsRefused) {
  RunSpec launch;
  launch.args = {"-offset", "-2941", "kelpa"};
  RunResult run = RunMorvane(launch);
  EXPECT_EQ(1, run.status);
  EXPECT_BYTES_EQ("-offset -2941: the read offset must be -2940 to 2940 samples\r\n", run.err);
  EXPECT_BYTES_EQ(Golden("app/usage.txt"), run.out);
}

}  // namespace
