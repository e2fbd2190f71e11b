// Raw rips (-raw) by the built program over a virtual drive, checked with
// the peers that read raw images: MAME's chdman takes the emulators' sheet
// and counts every track's frames, and bchunk turns chdman's image back
// into the disc's user data and samples. A pre-emphasised track is kept as
// it is there and de-emphasised in an MP3 or FLAC rip.
#include "disc_image/test_images.h"
#include "mp3_decode.h"
#include "output/deemphasis.h"
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr int32_t kDataSectors = 300;
constexpr int32_t kPause = 150;
// Audio tracks 2 to 4: their sectors and their FLAGS on the source disc.
struct AudioTrack {
  int32_t sectors;
  const char* flags;
};
const AudioTrack kAudio[] = {{225, "DCP PRE"}, {180, "4CH"}, {200, ""}};

struct Disc {
  std::string cue;
  std::string userData;            // the data track's 2048-byte sectors
  std::vector<std::string> audio;  // tracks 2 to 4
};

// A data track of pattern sectors, the pause that a pressed disc has after
// it (not in any file), and three audio tracks with their own flags.
Disc MakeDisc(const std::string& dir) {
  Disc disc;
  test_images::WriteMode1File(dir + "/data.iso", kDataSectors, 7, true, 0);
  disc.userData = ReadFileBytes(dir + "/data.iso");
  std::string sheet = "FILE \"data.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n";
  for (int k = 0; k < 3; ++k) {
    const std::string name = "audio" + std::to_string(k + 2) + ".bin";
    test_images::WriteAudioFile(dir + "/" + name, kAudio[k].sectors, 20 + k);
    disc.audio.push_back(ReadFileBytes(dir + "/" + name));
    sheet += "FILE \"" + name + "\" BINARY\r\n  TRACK 0" + std::to_string(k + 2) + " AUDIO\r\n";
    if (*kAudio[k].flags != '\0') {
      sheet += std::string("    FLAGS ") + kAudio[k].flags + "\r\n";
    }
    sheet += k == 0 ? "    PREGAP 00:02:00\r\n" : "";
    sheet += "    INDEX 01 00:00:00\r\n";
  }
  disc.cue = dir + "/disc.cue";
  WriteFileBytes(disc.cue, sheet);
  return disc;
}

RunResult Rip(const std::string& cue, const std::string& dir, std::vector<std::string> args) {
  RunSpec launch;
  launch.args = std::move(args);
  launch.setEnv = {{"VIRTUAL_CDROMS", cue}};
  launch.workDir = dir;
  return RunMorvane(launch);
}

RunResult RunTool(const std::string& program, const std::string& dir, std::vector<std::string> args) {
  RunSpec launch;
  launch.args = std::move(args);
  launch.workDir = dir;
  return RunCommand(program, launch);
}

// The EDC of a Mode 1 sector (ECMA-130 annex: CRC-32 of polynomial
// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, bits taken least
// significant first) over its sync, header and user data.
uint32_t Edc(const std::string& sector) {
  uint32_t crc = 0;
  for (size_t i = 0; i < 2064; ++i) {
    crc ^= static_cast<uint8_t>(sector[i]);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (crc & 1 ? 0xD8018001u : 0);
    }
  }
  return crc;
}

// Every track in its .bin as the disc holds it: the data track's raw
// sectors with their sync, headers of their own address, the user data and
// a right EDC, the audio bytes as they are (the pre-emphasised track too);
// the encoder's options named once as ignored; the emulators' sheet with
// the raw types and each track's flags.
TEST(RawRip, EveryTrackAsTheDiscHoldsIt) {
  const std::string dir = MakeTempDir("raw_rip");
  Disc disc = MakeDisc(dir);
  RunResult run = Rip(disc.cue, dir, {"-raw", "-br", "192", "-q", "2", "kelpa"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_BYTES_EQ("-raw: -br, -q ignored: the tracks are copied as the disc holds them\r\n", run.err);
  EXPECT_NE(std::string::npos, run.out.find("Tracks will be copied as raw 2352-byte sectors\r\n\r\n"));
  EXPECT_EQ(std::string::npos, run.out.find("MP3 files will be encoded"));

  const std::string data = ReadFileBytes(dir + "/kelpa01.bin");
  ASSERT_EQ(static_cast<size_t>(kDataSectors) * 2352, data.size());
  const std::string sync("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
  for (int32_t lba = 0; lba < kDataSectors; ++lba) {
    SCOPED_TRACE(lba);
    const std::string sector = data.substr(lba * 2352, 2352);
    ASSERT_EQ(sync, sector.substr(0, 12));
    const int32_t address = lba + 150;
    auto bcd = [](int v) { return static_cast<char>((v / 10) << 4 | v % 10); };
    ASSERT_EQ(std::string({bcd(address / 4500), bcd(address / 75 % 60), bcd(address % 75), '\x01'}),
              sector.substr(12, 4));
    ASSERT_TRUE(sector.substr(16, 2048) == disc.userData.substr(lba * 2048, 2048));
    uint32_t edc = Edc(sector);
    ASSERT_EQ(std::string({static_cast<char>(edc), static_cast<char>(edc >> 8), static_cast<char>(edc >> 16),
                           static_cast<char>(edc >> 24)}),
              sector.substr(2064, 4));
  }
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("track " + std::to_string(k + 2));
    EXPECT_TRUE(ReadFileBytes(dir + "/kelpa0" + std::to_string(k + 2) + ".bin") == disc.audio[k]);
  }
  EXPECT_BYTES_EQ(Golden("output/raw.mount.cue"), ReadFileBytes(dir + "/kelpa.mount.cue"));
  EXPECT_BYTES_EQ(Golden("output/raw.cue"), ReadFileBytes(dir + "/kelpa.cue"));
}

// Drives that cannot pick sectors out by type, have no READ CD, want a
// density code or hand audio over big-endian give the same raw files as
// any other: the sample disc's data track as its image holds it, and its
// audio tracks' samples.
TEST(RawRip, EveryKindOfDriveGivesTheDiscsBytes) {
  const std::string sample = BuildPath("sample");
  const std::string image = ReadFileBytes(sample + "/sample.bin");
  const std::string files[] = {image.substr(0, 133 * 2352), ReadFileBytes(sample + "/reference/track02.pcm"),
                               ReadFileBytes(sample + "/reference/track03.pcm"),
                               ReadFileBytes(sample + "/reference/track04.pcm")};
  for (const char* drive : {"", "UNTYPED_DATA", "UNFILTERED_AUDIO", "NO_READ_CD", "DENSITY_82", "BIG_ENDIAN_AUDIO"}) {
    SCOPED_TRACE(*drive != '\0' ? drive : "a drive that does what it is asked");
    const std::string dir = MakeTempDir("raw_drives");
    std::string sheet = ReadFileBytes(sample + "/sample.cue");
    sheet.replace(sheet.find("\"sample.bin\""), 12, "\"" + sample + "/sample.bin\"");
    WriteFileBytes(dir + "/disc.cue",
                   (*drive != '\0' ? std::string("REM MORVANE_DRIVE ") + drive + "\r\n" : "") + sheet);
    RunResult run = Rip(dir + "/disc.cue", dir, {"-raw", "kelpa"});
    EXPECT_EQ(0, run.status) << run.err;
    for (int n = 1; n <= 4; ++n) {
      EXPECT_TRUE(ReadFileBytes(dir + "/kelpa0" + std::to_string(n) + ".bin") == files[n - 1]) << "track " << n;
    }
  }
}

// A sector that does not read is 2352 zero bytes in its place, in a data
// track and in an audio track alike; the files are kept as NAME.part and
// the emulators' sheet names them so.
TEST(RawRip, UnreadableSectorIsAWholeSectorOfZeros) {
  const std::string dir = MakeTempDir("raw_unreadable");
  Disc disc = MakeDisc(dir);
  WriteFileBytes(disc.cue, "REM MORVANE_UNREADABLE 20 500\r\n" + ReadFileBytes(disc.cue));
  RunResult run = Rip(disc.cue, dir, {"-raw", "kelpa"});
  EXPECT_EQ(2, run.status);
  const std::string data = ReadFileBytes(dir + "/kelpa01.bin.part");
  ASSERT_EQ(static_cast<size_t>(kDataSectors) * 2352, data.size());
  EXPECT_TRUE(data.substr(20 * 2352, 2352) == std::string(2352, '\0'));
  EXPECT_EQ('\xFF', data[21 * 2352 + 1]) << "the next sector starts with its sync";
  std::string audio = disc.audio[0];
  const size_t at = (500 - kDataSectors - kPause) * 2352;
  audio.replace(at, 2352, std::string(2352, '\0'));
  EXPECT_TRUE(ReadFileBytes(dir + "/kelpa02.bin.part") == audio);
  const std::string sheet = ReadFileBytes(dir + "/kelpa.mount.cue");
  EXPECT_NE(std::string::npos, sheet.find("FILE \"kelpa01.bin.part\" BINARY\r\n  TRACK 01 MODE1/2352\r\n")) << sheet;
  EXPECT_NE(std::string::npos, sheet.find("FILE \"kelpa02.bin.part\" BINARY\r\n")) << sheet;
}

// An XA track copied raw: its Form 1 and Form 2 sectors whole, as the disc
// holds them, up to where its file system ends; the emulators' sheet types
// it MODE2/2352, and chdman reads it so.
TEST(RawRip, XaTrackWithItsForm2SectorsWhole) {
  const std::string dir = MakeTempDir("raw_xa");
  test_images::CdExtraDisc disc;
  std::string why;
  ASSERT_TRUE(test_images::WriteCdExtraDisc(
      dir, {test_images::kCdExtraDataStart + 20, test_images::kCdExtraDataStart + 21}, &disc, &why))
      << why;
  RunResult run = Rip(disc.cue, dir, {"-raw", "kelpa"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(ReadFileBytes(dir + "/kelpa03.bin") == ReadFileBytes(disc.data));
  const std::string sheet = ReadFileBytes(dir + "/kelpa.mount.cue");
  EXPECT_NE(std::string::npos, sheet.find("FILE \"kelpa03.bin\" BINARY\r\n  TRACK 03 MODE2/2352\r\n")) << sheet;

  RunResult create = RunTool("/usr/bin/chdman", dir, {"createcd", "-i", "kelpa.mount.cue", "-o", "kelpa.chd"});
  ASSERT_EQ(0, create.status) << create.out << create.err;
  RunResult info = RunTool("/usr/bin/chdman", dir, {"info", "-v", "-i", "kelpa.chd"});
  const int32_t sectors = disc.leadOut - test_images::kCdExtraDataStart;
  EXPECT_NE(std::string::npos,
            info.out.find("TRACK:3 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:" + std::to_string(sectors) + " "))
      << info.out;
}

// chdman takes the raw rip's emulators' sheet with every track's frames
// and the pause after the data track; its image, extracted again, gives
// bchunk the data track's user data and each audio track's samples.
TEST(RawRip, ChdmanAndBchunkReadTheSheet) {
  const std::string dir = MakeTempDir("raw_chd");
  Disc disc = MakeDisc(dir);
  ASSERT_EQ(0, Rip(disc.cue, dir, {"-raw", "kelpa"}).status);

  RunResult create = RunTool("/usr/bin/chdman", dir, {"createcd", "-i", "kelpa.mount.cue", "-o", "kelpa.chd"});
  ASSERT_EQ(0, create.status) << create.out << create.err;
  RunResult info = RunTool("/usr/bin/chdman", dir, {"info", "-v", "-i", "kelpa.chd"});
  ASSERT_EQ(0, info.status) << info.err;
  std::vector<std::string> tracks;
  static const std::regex track(R"(TRACK:\d+ TYPE:\S+ SUBTYPE:\S+ FRAMES:\d+ PREGAP:\d+)");
  for (std::sregex_iterator m(info.out.begin(), info.out.end(), track), end; m != end; ++m) {
    tracks.push_back(m->str());
  }
  EXPECT_EQ((std::vector<std::string>{
                "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:300 PREGAP:0",
                "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:225 PREGAP:150",
                "TRACK:3 TYPE:AUDIO SUBTYPE:NONE FRAMES:180 PREGAP:0",
                "TRACK:4 TYPE:AUDIO SUBTYPE:NONE FRAMES:200 PREGAP:0",
            }),
            tracks)
      << info.out;

  RunResult extract =
      RunTool("/usr/bin/chdman", dir, {"extractcd", "-i", "kelpa.chd", "-o", "back.cue", "-ob", "back.bin"});
  ASSERT_EQ(0, extract.status) << extract.err;
  RunResult split = RunTool("/usr/bin/bchunk", dir, {"-w", "back.bin", "back.cue", "back"});
  ASSERT_EQ(0, split.status) << split.out << split.err;
  EXPECT_TRUE(ReadFileBytes(dir + "/back01.iso") == disc.userData);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("track " + std::to_string(k + 2));
    const std::string wave = ReadFileBytes(dir + "/back0" + std::to_string(k + 2) + ".wav");
    ASSERT_GT(wave.size(), 44u);
    EXPECT_TRUE(wave.substr(44) == disc.audio[k]);
  }
}

// 16-bit stereo, little-endian, from two channels of values.
std::string Pcm(const std::vector<double>& left, const std::vector<double>& right) {
  std::string bytes;
  for (size_t i = 0; i < left.size(); ++i) {
    for (double v : {left[i], right[i]}) {
      const uint16_t value = static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
      bytes += static_cast<char>(value & 0xFF);
      bytes += static_cast<char>(value >> 8);
    }
  }
  return bytes;
}

std::vector<double> Channel(const std::string& pcm, int channel) {
  std::vector<double> out;
  for (size_t i = 2 * channel; i + 1 < pcm.size(); i += 4) {
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | static_cast<uint8_t>(pcm[i + 1]) << 8));
  }
  return out;
}

// Signal to error in dB of got (delayed by delay) against want, from
// sample `from` on.
double Snr(const std::vector<double>& want, const std::vector<double>& got, size_t delay, size_t from) {
  double signal = 0, error = 0;
  for (size_t n = from; n + from < want.size() && n + delay < got.size(); ++n) {
    const double e = got[n + delay] - want[n];
    signal += want[n] * want[n];
    error += e * e;
  }
  return 10 * std::log10(signal / std::max(error, 1e-9));
}

std::string Deemphasised(std::string pcm) {
  Deemphasis filter;
  // A sector at a time, as a rip hands them over: the state carries.
  for (size_t at = 0; at < pcm.size(); at += 2352) {
    filter.Filter(reinterpret_cast<unsigned char*>(&pcm[at]), std::min<size_t>(2352, pcm.size() - at) / 4);
  }
  return pcm;
}

// sox's de-emphasis of 16-bit stereo PCM at 44.1 kHz.
std::string SoxDeemph(const std::string& dir, const std::string& pcm) {
  WriteFileBytes(dir + "/in.raw", pcm);
  const std::vector<std::string> raw = {"-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2"};
  std::vector<std::string> args = raw;
  args.push_back("in.raw");
  args.insert(args.end(), raw.begin(), raw.end());
  args.insert(args.end(), {"out.raw", "deemph"});
  RunResult sox = RunTool("/usr/bin/sox", dir, args);
  EXPECT_EQ(0, sox.status) << sox.err;
  return ReadFileBytes(dir + "/out.raw");
}

// The filter's gain at a frequency, as the first-order curve mapped by the
// bilinear transform gives it: the analog gain at the frequency that the
// transform puts there, (fs / pi) tan(pi f / fs). Measured on sines in each
// channel, and against sox's own de-emphasis (a fitted shelf, not the same
// filter) on noise.
TEST(Deemphasis, FollowsTheCurveAndSox) {
  for (double f : {100.0, 1000.0, 3183.0, 5000.0, 10000.0, 16000.0, 20000.0}) {
    SCOPED_TRACE(f);
    std::vector<double> left, right;
    for (int n = 0; n < 44100; ++n) {
      left.push_back(12000 * std::sin(2 * M_PI * f * n / 44100));
      right.push_back(8000 * std::cos(2 * M_PI * f * n / 44100));
    }
    const std::string out = Deemphasised(Pcm(left, right));
    const double warped = 2 * M_PI * 44100 / M_PI * std::tan(M_PI * f / 44100);
    const double want = std::sqrt((1 + std::pow(warped * 15e-6, 2)) / (1 + std::pow(warped * 50e-6, 2)));
    for (int c = 0; c < 2; ++c) {
      const std::vector<double> in = c == 0 ? left : right, got = Channel(out, c);
      double inPower = 0, outPower = 0;
      for (size_t n = 4410; n < in.size(); ++n) {
        inPower += in[n] * in[n];
        outPower += got[n] * got[n];
      }
      EXPECT_NEAR(20 * std::log10(want), 10 * std::log10(outPower / inPower), 0.02) << "channel " << c;
    }
  }

  const std::string dir = MakeTempDir("deemphasis");
  std::vector<double> left, right;
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(static_cast<int32_t>(seed) >> 18);
  };
  for (int n = 0; n < 44100; ++n) {
    left.push_back(noise());
    right.push_back(noise());
  }
  const std::string pcm = Pcm(left, right), ours = Deemphasised(pcm), sox = SoxDeemph(dir, pcm);
  ASSERT_EQ(pcm.size(), sox.size());
  for (int c = 0; c < 2; ++c) {
    const double agree = Snr(Channel(sox, c), Channel(ours, c), 0, 0);
    const double untouched = Snr(Channel(sox, c), Channel(pcm, c), 0, 0);
    std::printf("channel %d: against sox deemph %.1f dB; the untouched noise %.1f dB\n", c, agree, untouched);
    EXPECT_GT(agree, 20) << "channel " << c;
    EXPECT_LT(untouched, 10) << "channel " << c;
  }
}

// A pre-emphasised track encoded to MP3 is de-emphasised first, said once
// on standard error: the decoded file is close to sox's de-emphasis of the
// track and far from the track as it stands.
TEST(Deemphasis, PreEmphasisedTrackEncodedDeemphasised) {
  const std::string dir = MakeTempDir("preemphasis_rip");
  test_images::WriteMode1File(dir + "/data.iso", 100, 7, true, 0);
  std::vector<double> left, right;
  for (int n = 0; n < 300 * 588; ++n) {
    const double t = n / 44100.0;
    left.push_back(6000 * std::sin(2 * M_PI * 700 * t) + 6000 * std::sin(2 * M_PI * 9000 * t));
    right.push_back(5000 * std::sin(2 * M_PI * 1300 * t) + 5000 * std::sin(2 * M_PI * 7000 * t + 1));
  }
  const std::string pcm = Pcm(left, right);
  WriteFileBytes(dir + "/music.bin", pcm);
  WriteFileBytes(dir + "/disc.cue",
                 "FILE \"data.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"
                 "FILE \"music.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    FLAGS PRE\r\n    PREGAP 00:02:00\r\n"
                 "    INDEX 01 00:00:00\r\n");
  RunResult run = Rip(dir + "/disc.cue", dir, {"kelpa"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_BYTES_EQ("Track 2 is pre-emphasised: it is de-emphasised before it is encoded\r\n", run.err);
  const std::string reference = SoxDeemph(dir, pcm);
  DecodedMp3 mp3 = DecodeMp3(dir + "/kelpa02.mp3");
  ASSERT_TRUE(mp3.ok);
  // The encoder's delay (576) and the decoder's (529) lead the samples.
  const size_t delay = 576 + 529;
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const std::vector<double> got = DecodedChannel(mp3, c);
    const double deemphasised = Snr(Channel(reference, c), got, delay, 1152);
    const double asItStands = Snr(Channel(pcm, c), got, delay, 1152);
    std::printf("channel %d: against sox deemph %.1f dB, against the track as it stands %.1f dB\n", c, deemphasised,
                asItStands);
    EXPECT_GT(deemphasised, 15);
    EXPECT_LT(asItStands, deemphasised - 8);
  }
  // The emulators' sheet of an encoded track carries no PRE.
  EXPECT_EQ(std::string::npos, ReadFileBytes(dir + "/kelpa.mount.cue").find("PRE\r"));

  // FLAC, lossless, holds exactly the de-emphasised samples.
  const std::string flacDir = dir + "/flac";
  std::filesystem::create_directories(flacDir);
  RunResult flac = Rip(dir + "/disc.cue", flacDir, {"-flac", "-audio", "kelpa"});
  EXPECT_EQ(0, flac.status) << flac.err;
  EXPECT_BYTES_EQ("Track 2 is pre-emphasised: it is de-emphasised before it is encoded\r\n", flac.err);
  RunResult decoded =
      RunTool(FLAC_PROGRAM, flacDir,
              {"-s", "-d", "--force-raw-format", "--endian=little", "--sign=signed", "-o", "out.raw", "kelpa02.flac"});
  ASSERT_EQ(0, decoded.status) << decoded.err;
  EXPECT_TRUE(ReadFileBytes(flacDir + "/out.raw") == Deemphasised(pcm));
}

}  // namespace
