#include "capture.h"
#include "fake_disc.h"
#include "encoder_api/be_config.h"
#include "output/track_dump.h"
#include "support/golden.h"
#include "support/run_program.h"
#include "win32/win32.h"  // before the stand-ins, which use its types
#include "win32/stand_in_modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

FakeDisc fake;

// Track trackNumber of the disc, encoded into fileName.
bool EncodePlanned(unsigned trackNumber, const std::string& fileName, int32_t mono, int32_t bitrate, int32_t rate,
                   int32_t quality) {
  PlannedTrack track = PlanTrack(fake.Toc(), trackNumber, "");
  track.FileName = fileName;
  return EncodeAudioTrack(fake, &track, Mp3Settings{mono, bitrate, rate, quality});
}

// A stand-in encoder that records every call. Its "MP3" output is a few
// bytes naming the call, so the file shows what was written and in which
// order.
struct Encoder {
  uint32_t initResult = 0;
  uint32_t chunkSamples = 1152;
  uint32_t mp3BufferSize = 64;
  uint32_t failChunk = 0;  // 1-based encode call that fails; 0: none
  uint32_t failCode = 0;
  uint32_t deinitResult = 0;
  uint32_t closeResult = 0;
  uint32_t headerResult = 0;
  bool silentChunks = false;  // written 0 from every chunk
  const char* missing = nullptr;

  std::vector<uint8_t> config;
  std::vector<uint32_t> handles;     // from every beInitStream
  std::vector<uint32_t> chunkSizes;  // sample values of every beEncodeChunk
  std::vector<size_t> readsAtChunk;  // sectors requested when it came
  std::string samples;               // every sample byte handed over
  std::vector<uint32_t> closed;
  std::vector<std::string> tagged;  // beWriteVBRHeader's file names, each given "<tag>"
  int initLookups = 0;
  uint32_t nextHandle = 7;
};
Encoder enc;

uint32_t InitStream(BE_CONFIG* config, uint32_t* chunk, uint32_t* mp3Size, uint32_t* stream) {
  enc.config.assign(reinterpret_cast<uint8_t*>(config), reinterpret_cast<uint8_t*>(config) + sizeof *config);
  if (enc.initResult != 0) {
    return enc.initResult;
  }
  *chunk = enc.chunkSamples;
  *mp3Size = enc.mp3BufferSize;
  *stream = enc.nextHandle++;
  enc.handles.push_back(*stream);
  return 0;
}

uint32_t EncodeChunk(uint32_t, uint32_t samples, const int16_t* pcm, uint8_t* mp3, uint32_t* written) {
  enc.chunkSizes.push_back(samples);
  enc.readsAtChunk.push_back(fake.Reads().size());
  enc.samples.append(reinterpret_cast<const char*>(pcm), samples * 2);
  if (enc.chunkSizes.size() == enc.failChunk) {
    return enc.failCode;
  }
  if (enc.silentChunks) {
    *written = 0;
  } else {
    *written = static_cast<uint32_t>(
        std::snprintf(reinterpret_cast<char*>(mp3), enc.mp3BufferSize, "[%zu:%u]", enc.chunkSizes.size(), samples));
  }
  return 0;
}

uint32_t DeinitStream(uint32_t, uint8_t* mp3, uint32_t* written) {
  if (enc.deinitResult != 0) {
    return enc.deinitResult;
  }
  std::memcpy(mp3, "<flush>", 7);
  *written = 7;
  return 0;
}

uint32_t CloseStream(uint32_t stream) {
  enc.closed.push_back(stream);
  return enc.closeResult;
}

void Version(BE_VERSION*) { ADD_FAILURE() << "beVersion is never called"; }

// Writes into the file by its name, as the real library does, so that a
// test sees whether the tag reaches the file that ends up whole.
uint32_t WriteVbrHeader(const char* name) {
  enc.tagged.push_back(name);
  FILE* file = std::fopen(name, "ab");
  if (file != nullptr) {
    std::fputs("<tag>", file);
    std::fclose(file);
  }
  return enc.headerResult;
}

void* Lookup(const char* name) {
  if (enc.missing != nullptr && std::strcmp(name, enc.missing) == 0) {
    return nullptr;
  }
  const struct {
    const char* name;
    void* entry;
  } entries[] = {
      {"beInitStream", reinterpret_cast<void*>(InitStream)},
      {"beEncodeChunk", reinterpret_cast<void*>(EncodeChunk)},
      {"beDeinitStream", reinterpret_cast<void*>(DeinitStream)},
      {"beCloseStream", reinterpret_cast<void*>(CloseStream)},
      {"beVersion", reinterpret_cast<void*>(Version)},
      {"beWriteVBRHeader", reinterpret_cast<void*>(WriteVbrHeader)},
  };
  if (std::strcmp(name, "beInitStream") == 0) {
    ++enc.initLookups;
  }
  for (const auto& entry : entries) {
    if (std::strcmp(name, entry.name) == 0) {
      return entry.entry;
    }
  }
  return nullptr;
}

DWORD StoppedClock() { return 0; }

class AudioTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    enc = Encoder{};
    RegisterStandInModule("lame_enc.dll", Lookup);
    SetStandInTickCount(StoppedClock);
    dir = MakeTempDir("audio_track");
    name = dir + "/kelpa02.mp3";
    // Track 2 (entry 1) holds 100 sectors from LBA 1000.
    fake.Set(1, {{0, true}, {1000, false}, {1100, false}}, 1150);
  }
  void TearDown() override {
    ClearStandInModules();
    SetStandInTickCount(nullptr);
  }
  Console Encode(unsigned track, int32_t mono = 0, int32_t bitrate = 128, int32_t rate = 44100, int32_t quality = 1) {
    return Capture([&] { result = EncodePlanned(track, name, mono, bitrate, rate, quality); });
  }
  std::string Opening(unsigned track = 2) const {
    return "Dumping AUDIO track #" + std::to_string(track) + " - " + name + "....00:00 elapsed  00:00 remaining    ";
  }
  std::string dir, name;
  bool result = false;
};

TEST_F(AudioTrackTest, ChunksCarryEverySampleOnce) {
  struct Case {
    const char* what;
    uint32_t chunkSamples;
    std::vector<size_t> firstReadsAtChunk;  // sectors read when the first chunks came
    size_t fullChunks;
    uint32_t lastChunk;  // 0: none
  } cases[] = {
      // 48 bytes more stay behind after each sector; the 48th gives two.
      {"48 bytes short of a sector", (2352 - 48) / 2, {1, 2, 3}, 102, 96},
      {"twice that", 2352 - 48, {2, 4, 6}, 51, 96},
      {"exactly one sector", 2352 / 2, {1, 2, 3}, 100, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    enc.chunkSamples = c.chunkSamples;
    Console console = Encode(2);
    EXPECT_TRUE(result) << c.what;
    EXPECT_EQ("", console.err) << c.what;
    EXPECT_BYTES_EQ(Opening() + Update("00%  00:00 elapsed  00:00 remaining") + Closing(), console.out) << c.what;
    size_t calls = c.fullChunks + (c.lastChunk != 0 ? 1 : 0);
    ASSERT_EQ(calls, enc.chunkSizes.size()) << c.what;
    for (size_t k = 0; k < c.fullChunks; ++k) {
      EXPECT_EQ(c.chunkSamples, enc.chunkSizes[k]) << c.what << " chunk " << k;
    }
    if (c.lastChunk != 0) {
      EXPECT_EQ(c.lastChunk, enc.chunkSizes.back()) << c.what;
    }
    for (size_t k = 0; k < c.firstReadsAtChunk.size(); ++k) {
      EXPECT_EQ(c.firstReadsAtChunk[k], enc.readsAtChunk[k]) << c.what << " chunk " << k;
    }
    EXPECT_TRUE(enc.samples == FakeSectors(1000, 1100, false)) << c.what;
    std::string mp3;
    for (size_t k = 0; k < calls; ++k) {
      mp3 += "[" + std::to_string(k + 1) + ":" + std::to_string(enc.chunkSizes[k]) + "]";
    }
    EXPECT_EQ(mp3 + "<flush><tag>", ReadFileBytes(name)) << c.what;
    EXPECT_EQ(enc.handles, enc.closed) << c.what;
    EXPECT_EQ(1u, enc.tagged.size()) << c.what;
  }
  // Sector 48 of the first case: chunks 47 and 48 both came after it.
  SetUp();
  enc.chunkSamples = (2352 - 48) / 2;
  Encode(2);
  EXPECT_EQ(47u, enc.readsAtChunk[46]);
  EXPECT_EQ(48u, enc.readsAtChunk[47]);
  EXPECT_EQ(48u, enc.readsAtChunk[48]);
  EXPECT_EQ(49u, enc.readsAtChunk[49]);
}

TEST_F(AudioTrackTest, ChunksThatGiveNothingWriteNothing) {
  enc.silentChunks = true;
  Encode(2);
  EXPECT_TRUE(result);
  EXPECT_EQ(103u, enc.chunkSizes.size());
  EXPECT_EQ("<flush><tag>", ReadFileBytes(name));
}

// A table that gives the track no sector: the stream is still opened and
// flushed, but the track is not taken for done.
TEST_F(AudioTrackTest, EmptyTrackIsOpenedAndFlushed) {
  fake.Set(1, {{0, true}, {1000, false}, {1000, false}}, 1100);
  Console console = Encode(2);
  EXPECT_FALSE(result);
  EXPECT_TRUE(fake.Reads().empty());
  EXPECT_TRUE(enc.chunkSizes.empty());
  // Nothing was asked of the drive, so no file stands for the track.
  EXPECT_FALSE(FileExists(name));
  EXPECT_FALSE(FileExists(name + ".part"));
  EXPECT_BYTES_EQ(Opening() + "\r\n", console.out);
  EXPECT_BYTES_EQ("Track 2 holds no sectors\r\n", console.err);
  EXPECT_EQ(enc.handles, enc.closed);
  EXPECT_TRUE(enc.tagged.empty());
}

// The last track ends at the lead-out, a track before a data track at the
// first sector that the drive refuses as not audio; both are whole, and the
// samples left in the buffer make a last, shorter chunk.
TEST_F(AudioTrackTest, TrackEndsWithItsRemainder) {
  struct Case {
    const char* what;
    std::vector<FakeTrack> tracks;
    int32_t leadOut;
    bool dataPause;  // sectors 1010 on are the next data track's pause
    unsigned track;
  } cases[] = {
      {"the last track, up to the lead-out", {{0, true}, {1000, false}}, 1010, false, 2},
      {"before a data track, up to its pause", {{1000, false}, {1160, true}}, 1300, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fake.Set(1, c.tracks, c.leadOut);
    if (c.dataPause) {
      fake.Refuse(1010, 1159, 0x05, 0x64, 0x00);
    }
    enc.chunkSamples = 1152 * 2;
    Console console = Encode(c.track);
    EXPECT_TRUE(result);
    EXPECT_BYTES_EQ("", console.err);
    EXPECT_EQ(c.dataPause ? 11u : 10u, fake.Reads().size());
    // 10 sectors of 2352 bytes: 5 chunks of 4608 bytes and 480 bytes left.
    ASSERT_EQ(6u, enc.chunkSizes.size());
    EXPECT_EQ(240u, enc.chunkSizes.back());
    EXPECT_TRUE(enc.samples == FakeSectors(1000, 1010, false));
    EXPECT_NE(std::string::npos, console.out.find("done!"));
    EXPECT_EQ(1u, enc.tagged.size());
    EXPECT_EQ("<tag>", ReadFileBytes(name).substr(ReadFileBytes(name).size() - 5));
  }
}

// Sectors that cannot be read are encoded as silence and the rest of the
// track as it is; a changed disc stops the track there. Either way the file
// is completed and kept as NAME.part, since the track is not whole: no
// "done!", no tag, and a line names the sectors and the drive's reason.
TEST_F(AudioTrackTest, ReadErrorLeavesTheTrackUnfinished) {
  const std::string silence(2352, '\0');
  struct Case {
    const char* what;
    int32_t first, last;
    uint8_t key, asc;
    std::string samples;
    size_t reads;
    std::string err;
  } cases[] = {
      {"a scratch", 1050, 1050, 0x03, 0x11, FakeSectors(1000, 1050, false) + silence + FakeSectors(1051, 1400, false),
       400, "Read error in track 2 at sector 1050: medium error: unrecovered read error\r\n"},
      {"sectors of another kind inside the track", 1020, 1022, 0x05, 0x64,
       FakeSectors(1000, 1020, false) + silence + silence + silence + FakeSectors(1023, 1400, false), 400,
       "Read errors in track 2 at sectors 1020 to 1022 (3 sectors): illegal request: illegal mode for this track\r\n"},
      {"the disc is changed", 1050, 9999, 0x06, 0x28, FakeSectors(1000, 1050, false), 51,
       "Read error in track 2 at sector 1050: the disc in the drive was changed\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fake.Set(1, {{0, true}, {1000, false}, {1400, false}}, 1500);  // track 2: 400 sectors
    fake.Refuse(c.first, c.last, c.key, c.asc, 0x00);
    Console console = Encode(2);
    EXPECT_FALSE(result);
    EXPECT_BYTES_EQ(c.err + name + ".part: kept, not whole\r\n", console.err);
    std::string shown = Opening();
    for (size_t k = 0; k < c.reads; k += 100) {
      char display[64];
      std::snprintf(display, sizeof display, "%02zu%%  00:00 elapsed  00:00 remaining", k / 4);
      shown += Update(display);
    }
    EXPECT_BYTES_EQ(shown + "\r\n", console.out);
    EXPECT_EQ(c.reads, fake.Reads().size());
    EXPECT_TRUE(enc.samples == c.samples);
    EXPECT_FALSE(FileExists(name));
    std::string part = ReadFileBytes(name + ".part");
    EXPECT_EQ(part.substr(part.size() - 7), "<flush>");
    EXPECT_EQ(enc.handles, enc.closed);
    EXPECT_TRUE(enc.tagged.empty());
  }
}

TEST_F(AudioTrackTest, ConfigurationRecord) {
  struct Case {
    int32_t mono, bitrate, rate, quality;
    uint32_t mode, preset;
  } cases[] = {
      {0, 128, 44100, 1, 1, 0},
      {1, 128, 44100, 1, 3, 0},
      {0, 320, 22050, 0, 1, 1},
      {1, 32, 8000, 2, 3, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.Set(1, {{0, false}, {0, false}}, 10);
    Encode(1, c.mono, c.bitrate, c.rate, c.quality);
    std::vector<uint8_t> expected(331, 0);
    auto put = [&](size_t offset, uint32_t value) {
      for (int b = 0; b < 4; ++b) {
        expected[offset + b] = static_cast<uint8_t>(value >> (8 * b));
      }
    };
    put(0, 256);
    put(4, 1);
    put(8, 331);
    put(12, 44100);
    put(16, static_cast<uint32_t>(c.rate));
    put(20, c.mode);
    put(24, static_cast<uint32_t>(c.bitrate));
    put(32, c.preset);
    put(36, 1);
    put(84, 1);
    EXPECT_EQ(expected, enc.config) << "mono " << c.mono << " quality " << c.quality;
  }
}

TEST_F(AudioTrackTest, EncoderFailuresGiveTheTrackUp) {
  struct Case {
    const char* what;
    void (*arrange)();
    std::string err, out;
    bool closed;          // also: the copy loop ran, so its first update is shown
    bool started = true;  // the file was begun, so something is kept
  } cases[] = {
      {"beEncodeChunk fails with 4",
       [] {
         enc.failChunk = 3;
         enc.failCode = 4;
       },
       "beEncodeChunk() failed (4)\r\n", "", true},
      {"last chunk fails",
       [] {
         enc.failChunk = 103;
         enc.failCode = 9;
       },
       "beEncodeChunk() failed (9)\r\n", "", true},
      {"beDeinitStream fails", [] { enc.deinitResult = 5; }, "beExitStream failed (5)\r\n", "", true},
      {"beInitStream fails", [] { enc.initResult = 2; }, "beInitStream() failed (2)\r\n", "", false},
      {"chunk size 0", [] { enc.chunkSamples = 0; }, "beInitStream() gave a chunk size of 0 samples\r\n", "", true},
      {"chunk size beyond any buffer", [] { enc.chunkSamples = 0xFFFFFFFFu; },
       "beInitStream() gave a chunk size of 4294967295 samples\r\n", "", true},
      {"no beVersion", [] { enc.missing = "beVersion"; }, "", "Unable to get LAME interfaces\r\n", false, false},
      {"no beWriteVBRHeader", [] { enc.missing = "beWriteVBRHeader"; }, "", "Unable to get LAME interfaces\r\n", false,
       false},
      {"no library", [] { RegisterStandInModule("lame_enc.dll", nullptr); },
       "Error loading lame_enc.DLL\r\nlame_enc.dll: ", "", false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    Console console = Encode(2);
    EXPECT_FALSE(result) << c.what;
    if (c.err.size() >= 2 && c.err.compare(c.err.size() - 2, 2, ": ") == 0) {
      // The loader's reason follows, in its own words, on one line.
      EXPECT_BYTES_EQ(c.err, console.err.substr(0, c.err.size())) << c.what;
      EXPECT_EQ(console.err.find("\r\n", c.err.size()), console.err.size() - 2) << c.what;
    } else {
      EXPECT_BYTES_EQ(c.err + (c.started ? name + ".part: kept, not whole\r\n" : ""), console.err) << c.what;
    }
    EXPECT_FALSE(FileExists(name)) << c.what;
    EXPECT_EQ(c.started, FileExists(name + ".part")) << c.what;
    std::string looped = c.closed && enc.chunkSamples != 0 && enc.chunkSamples != 0xFFFFFFFFu
                             ? Update("00%  00:00 elapsed  00:00 remaining")
                             : "";
    // The line ends after the figures, before the messages.
    EXPECT_BYTES_EQ(Opening() + looped + "\r\n" + c.out, console.out) << c.what;
    EXPECT_EQ(c.closed ? enc.handles : std::vector<uint32_t>{}, enc.closed) << c.what;
    EXPECT_TRUE(enc.tagged.empty()) << c.what;
  }
}

// The encoder's last two calls on a track that read whole: a header it
// could not write, or a stream it would not end (the header it keeps for
// the file may be gone with it), leaves the file kept as NAME.part, never
// "done!".
TEST_F(AudioTrackTest, HeaderOrCloseFailureLeavesTheFileUnfinished) {
  struct Case {
    const char* what;
    uint32_t closeResult, headerResult;
    std::string err;
    size_t tagged;
  } cases[] = {
      {"beWriteVBRHeader fails", 0, 7, "beWriteVBRHeader() failed (7)\r\n", 1},
      {"beCloseStream fails", 4, 0, "beCloseStream() failed (4)\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    enc.closeResult = c.closeResult;
    enc.headerResult = c.headerResult;
    Console console = Encode(2);
    EXPECT_FALSE(result);
    EXPECT_BYTES_EQ(c.err + name + ".part: kept, not whole\r\n", console.err);
    // The line ends after its last figures, before the encoder's message.
    EXPECT_BYTES_EQ(Opening() + Update("00%  00:00 elapsed  00:00 remaining") + "\r\n", console.out);
    EXPECT_FALSE(FileExists(name));
    EXPECT_EQ(c.tagged, enc.tagged.size());
    std::string part = ReadFileBytes(name + ".part");
    EXPECT_EQ(c.tagged != 0 ? "<flush><tag>" : "<flush>", part.substr(part.size() - (c.tagged != 0 ? 12 : 7)));
  }
}

// Each format is encoded through its own library, named as such when it
// fails; the record is MP3's but for the bitrate, which the other formats
// are given only when the command line asked for one.
TEST_F(AudioTrackTest, EachFormatThroughItsOwnLibrary) {
  struct Case {
    AudioFormat format;
    const char* library;
    bool bitrateGiven;
    uint32_t dwBitrate;
    std::string noLibrary, noEntry;
  } cases[] = {
      {AudioFormat::Ogg, "vorbis_enc.dll", false, 0,
       "Error loading vorbis_enc.DLL\r\nvorbis_enc.dll: ", "Unable to get Vorbis interfaces\r\n"},
      {AudioFormat::Ogg, "vorbis_enc.dll", true, 192, "", ""},
      {AudioFormat::Flac, "flac_enc.dll", false, 0,
       "Error loading flac_enc.DLL\r\nflac_enc.dll: ", "Unable to get FLAC interfaces\r\n"},
      {AudioFormat::Flac, "flac_enc.dll", true, 192, "", ""},
  };
  auto encode = [&](const Case& c) {
    return Capture([&] {
      PlannedTrack track = PlanTrack(fake.Toc(), 2, "");
      track.FileName = name;
      result = EncodeAudioTrack(fake, &track, Mp3Settings{0, 192, 44100, 1, c.format, c.bitrateGiven});
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    SetUp();
    RegisterStandInModule("lame_enc.dll", nullptr);
    RegisterStandInModule(c.library, Lookup);
    encode(c);
    EXPECT_TRUE(result);
    ASSERT_EQ(331u, enc.config.size());
    uint32_t bitrate = 0;
    std::memcpy(&bitrate, enc.config.data() + 24, 4);
    EXPECT_EQ(c.dwBitrate, bitrate);
    EXPECT_EQ(0, enc.config[68]) << "bEnableVBR stays 0";
    if (c.noLibrary.empty()) {
      continue;
    }
    SetUp();
    RegisterStandInModule(c.library, nullptr);
    Console console = encode(c);
    EXPECT_FALSE(result);
    EXPECT_BYTES_EQ(c.noLibrary, console.err.substr(0, c.noLibrary.size()));
    SetUp();
    RegisterStandInModule(c.library, Lookup);
    enc.missing = "beVersion";
    console = encode(c);
    EXPECT_FALSE(result);
    // The progress line is ended before the failure is said.
    EXPECT_BYTES_EQ(Opening() + "\r\n" + c.noEntry, console.out);
  }
}

// What was encoded before the failure is kept beside an earlier whole file,
// which stays as it was.
TEST_F(AudioTrackTest, PartialFileStaysAfterAFailure) {
  WriteFileBytes(name, "earlier rip");
  enc.failChunk = 3;
  enc.failCode = 4;
  Console console = Encode(2);
  EXPECT_EQ("[1:1152][2:1152]", ReadFileBytes(name + ".part"));
  EXPECT_EQ("earlier rip", ReadFileBytes(name));
  EXPECT_BYTES_EQ("beEncodeChunk() failed (4)\r\n" + name + ".part: kept, not whole; the earlier " + name +
                      " is left as it was\r\n",
                  console.err);
}

TEST_F(AudioTrackTest, FileThatCannotBeCreated) {
  name = dir + "/missing/kelpa02.mp3";
  Console console = Encode(2);
  EXPECT_FALSE(result);
  EXPECT_BYTES_EQ("Error creating file " + name + "\r\n" + name + ": No such file or directory\r\n", console.err);
  EXPECT_TRUE(enc.handles.empty());
  EXPECT_TRUE(fake.Reads().empty());
}

TEST_F(AudioTrackTest, EveryTrackLoadsTheLibraryAndOpensItsOwnStream) {
  fake.Set(1, {{0, true}, {1000, false}, {1100, false}}, 1150);
  Encode(2);
  name = dir + "/kelpa03.mp3";
  Encode(3);
  EXPECT_TRUE(result);
  EXPECT_EQ(2, enc.initLookups);
  ASSERT_EQ(2u, enc.handles.size());
  EXPECT_NE(enc.handles[0], enc.handles[1]);
  EXPECT_EQ(enc.handles, enc.closed);
}

}  // namespace
