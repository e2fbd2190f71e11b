// The virtual drive answering SCSI commands the way a drive does: the sample
// disc read back against its references, and every refusal with its sense.
#include "cdrom/virtual_drive.h"
#include "drive_commands.h"
#include "disc_image/sector.h"
#include "disc_image/test_images.h"
#include "support/golden.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using cdrom::CommandResult;
using cdrom::VirtualDrive;

// The directory that make-sample-disc fills: the sheet, its bin, and under reference/ the bytes of
// each track on its own, which the reads below are compared with.
const std::string kSampleDir = BuildPath("sample");

// The sample disc: data track 1 at 0, audio at 283, 4858 (INDEX 00 at
// 4783) and 8758 (after 150 PREGAP sectors), lead-out 13258.
const char* kSampleTocLba =
    "00 2A 01 04  00 14 01 00 00 00 00 00  00 10 02 00 00 00 01 1B  00 10 03 00 00 00 12 FA"
    "  00 10 04 00 00 00 22 36  00 10 AA 00 00 00 33 CA";
// The same table with minute, second and frame in binary, counted from 150 sectors before LBA 0 at
// 75 frames a second. Track 2: 283 + 150 = 433 = 5 * 75 + 58, so 00 05 3A.
const char* kSampleTocMsf =
    "00 2A 01 04  00 14 01 00 00 00 02 00  00 10 02 00 00 00 05 3A  00 10 03 00 00 01 06 3A"
    "  00 10 04 00 00 01 3A 3A  00 10 AA 00 00 02 3A 3A";

TEST(SampleDisc, TrackTableAgreesWithLibcdio) {
  std::unique_ptr<VirtualDrive> drive = OpenDrive(kSampleDir + "/sample.cue");
  std::vector<test_images::CdInfoTrack> theirs;
  int32_t leadOut = 0;
  std::string output;
  ASSERT_TRUE(test_images::CdInfo(kSampleDir + "/sample.cue", &theirs, &leadOut, &output)) << output;
  const auto& ours = drive->Image()->Tracks();
  // The loop below indexes both lists with one counter, so a difference in length has to end the
  // test here.
  ASSERT_EQ(ours.size(), theirs.size()) << output;
  for (size_t i = 0; i < ours.size(); ++i) {
    // libcdio leaves track 4's 150 generated PREGAP sectors out of its address and of the lead-out.
    const int32_t shift = ours[i].number == 4 ? 150 : 0;
    EXPECT_EQ(ours[i].start - shift, theirs[i].lsn) << "track " << i + 1;
    EXPECT_EQ(ours[i].kind != disc_image::SectorKind::Audio, theirs[i].data);
  }
  // The drive's lead-out is 13258 and libcdio's 13108: the generated sectors lie before track 4,
  // so they move the end of the disc as well as that track's start.
  EXPECT_EQ(drive->Image()->LeadOut() - 150, leadOut);
}

// The answer is cut at the smaller of the allocation length in the command and the buffer length,
// still with good status. The header keeps describing the uncut answer: cut to 12 bytes it still
// says 2A, 42 bytes after the length field, for 4 + 5 * 8 = 44. A start track does shorten it:
// from track 3 three descriptors remain, and 2 + 3 * 8 = 26 = 1A, while the first and last track
// stay 01 and 04.
TEST(SampleDisc, ReadTocInBothFormsHonoursTheAllocationLength) {
  std::unique_ptr<VirtualDrive> drive = OpenDrive(kSampleDir + "/sample.cue");
  const std::vector<uint8_t> full = Hex(kSampleTocLba);
  struct Case {
    std::vector<uint8_t> cdb;
    size_t dataLength;
    std::vector<uint8_t> answer;
  } cases[] = {
      {ReadTocCdb(false, 0, 804), 804, Hex(kSampleTocLba)},
      {ReadTocCdb(true, 0, 804), 804, Hex(kSampleTocMsf)},
      {ReadTocCdb(false, 1, 12), 804, std::vector<uint8_t>(full.begin(), full.begin() + 12)},
      {ReadTocCdb(false, 0, 804), 20, std::vector<uint8_t>(full.begin(), full.begin() + 20)},
      {ReadTocCdb(false, 0, 0), 804, {}},
      {ReadTocCdb(false, 3, 804), 804,
       Hex("00 1A 01 04  00 10 03 00 00 00 12 FA  00 10 04 00 00 00 22 36  00 10 AA 00 00 00 33 CA")},
      {ReadTocCdb(false, 0xAA, 804), 804, Hex("00 0A 01 04  00 10 AA 00 00 00 33 CA")},
  };
  for (const Case& c : cases) {
    // The 16 extra bytes are not part of the length given to the drive. The byte right after the
    // transferred ones must still be EE, which catches a write past either limit.
    std::vector<uint8_t> data(c.dataLength + 16, 0xEE);
    CommandResult r = drive->Execute(c.cdb.data(), c.cdb.size(), data.data(), c.dataLength);
    ASSERT_EQ("good", Sense(r));
    ASSERT_EQ(c.answer.size(), r.transferred);
    EXPECT_EQ(c.answer, std::vector<uint8_t>(data.begin(), data.begin() + r.transferred));
    EXPECT_EQ(0xEE, data[r.transferred]);
  }
}

TEST(SampleDisc, ReadTocMsfGivesTheWindowsTable) {
  std::unique_ptr<VirtualDrive> drive = OpenDrive(kSampleDir + "/sample.cue");
  std::vector<uint8_t> toc(804, 0xEE);
  // Starts at a value that is not success, so the check for 0 proves that a good read sets it.
  uint32_t error = 99;
  ASSERT_TRUE(drive->ReadTocMsf(toc.data(), toc.size(), &error));
  EXPECT_EQ(0u, error);
  std::vector<uint8_t> expected = Hex(kSampleTocMsf);
  // Unlike READ TOC, which leaves the rest of the buffer alone, this call clears it: 44 bytes of
  // table, then zeros up to the 804 asked for.
  expected.resize(804, 0);
  EXPECT_EQ(expected, toc);

  // A length too short for the table is no error: the first 30 bytes arrive and the call succeeds.
  // The vector is longer than the length passed, so byte 30 shows whether the drive kept to it.
  std::vector<uint8_t> shortTable(40, 0xEE);
  ASSERT_TRUE(drive->ReadTocMsf(shortTable.data(), 30, &error));
  EXPECT_EQ(std::vector<uint8_t>(expected.begin(), expected.begin() + 30),
            std::vector<uint8_t>(shortTable.begin(), shortTable.begin() + 30));
  EXPECT_EQ(0xEE, shortTable[30]);

  // A null image makes an empty drive. It fails with 21, where a drive whose image could not be
  // loaded fails with 1785.
  VirtualDrive empty(nullptr);
  EXPECT_FALSE(empty.ReadTocMsf(toc.data(), toc.size(), &error));
  EXPECT_EQ(21u, error);
}

TEST(SampleDisc, RipOfEveryTrackEqualsItsReference) {
  std::unique_ptr<VirtualDrive> drive = OpenDrive(kSampleDir + "/sample.cue");
  std::string stop;
  // The range asked for runs to track 2's INDEX 01 at 283, but the Mode 1 reads are refused at
  // 133, where its 150 sectors of INDEX 00 begin. The reference therefore holds 133 sectors of
  // 2048 bytes.
  EXPECT_TRUE(ReadFileBytes(kSampleDir + "/reference/track01.iso") == ReadLikeARip(*drive, 0, 283, true, &stop));
  EXPECT_EQ("05/64/00 at 133", stop);  // track 2's INDEX 00 is audio
  // A track is ripped from its INDEX 01 to the next one, so the gap before a track belongs to the
  // rip of the track before: sectors 4783 to 4857 end track 2, and the 150 PREGAP sectors from
  // 8608 end track 3.
  EXPECT_TRUE(ReadFileBytes(kSampleDir + "/reference/track02.pcm") == ReadLikeARip(*drive, 283, 4858, false, &stop));
  EXPECT_EQ("end", stop);
  EXPECT_TRUE(ReadFileBytes(kSampleDir + "/reference/track03.pcm") == ReadLikeARip(*drive, 4858, 8758, false, &stop));
  EXPECT_EQ("end", stop);
  // The end lies far past the disc, so it is the drive's refusal at the lead-out that stops the
  // rip, after 13258 - 8758 = 4500 sectors.
  EXPECT_TRUE(ReadFileBytes(kSampleDir + "/reference/track04.pcm") == ReadLikeARip(*drive, 8758, 999999, false, &stop));
  EXPECT_EQ("05/21/00 at 13258", stop);
}

// Every sector of a disc with gaps read one at a time in each expected
// type: audio, its own INDEX 00 included, only as CD-DA (or any type); a
// data track's generated PREGAP and POSTGAP are data like the track.
TEST(SectorTypes, EachSectorAnswersOnlyToItsOwnType) {
  const std::string dir = MakeTempDir("types");
  test_images::WriteAudioFile(dir + "/one.bin", 10, 1);
  test_images::WriteMode1File(dir + "/two.bin", 10, 2, true, 0);
  // The Mode 2 track is filled by the audio writer: it is the TRACK line of the sheet, not the
  // content of the file, that sets the type the drive answers to.
  test_images::WriteAudioFile(dir + "/three.bin", 8, 3);
  test_images::WriteAudioFile(dir + "/four.bin", 5, 4);
  WriteFileBytes(dir + "/gaps.cue",
                 "FILE one.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                 "FILE two.bin BINARY\n TRACK 02 MODE1/2048\n  PREGAP 00:00:03\n  INDEX 01 00:00:00\n"
                 "  POSTGAP 00:00:02\n"
                 "FILE three.bin BINARY\n TRACK 03 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:00:03\n"
                 "FILE four.bin BINARY\n TRACK 04 MODE2/2352\n  INDEX 01 00:00:00\n");
  std::unique_ptr<VirtualDrive> drive = OpenDrive(dir + "/gaps.cue");
  // A sheet that does not load is only noted by OpenDrive, which still returns a drive, so the
  // image is checked before its lead-out is used.
  ASSERT_TRUE(drive && drive->Image());
  // LBA 0-9 audio, 10-12 PREGAP, 13-22 Mode 1, 23-24 POSTGAP, 25-32 audio
  // (25-27 its INDEX 00), 33-37 Mode 2.
  ASSERT_EQ(38, drive->Image()->LeadOut());
  std::vector<uint8_t> data(4 * 2352);
  for (int32_t lba = 0; lba < 38; ++lba) {
    // The numbers are READ CD's expected types: 1 CD-DA, 2 Mode 1, 3 Mode 2. The audio ranges are
    // taken out first, so what is left below 33 is 10 to 24, the data track with its two gaps: LBA
    // 11 gives 2 and LBA 26 gives 1.
    const uint8_t own = lba < 10 || (lba >= 25 && lba < 33) ? 1 : lba < 33 ? 2 : 3;
    for (uint8_t type = 0; type <= 3; ++type) {
      const bool fits = type == 0 || type == own;
      EXPECT_EQ(fits ? "good" : "05/64/00", Sense(Send(*drive, ReadCdCdb(lba, 1, type, 0x10), &data)))
          << "LBA " << lba << " type " << int(type);
    }
  }
  // A CD-DA run into the data track stops at its first sector, after the
  // audio sectors before it.
  CommandResult r = Send(*drive, ReadCdCdb(8, 4, 1, 0xF8), &data);
  EXPECT_EQ("05/64/00", Sense(r));
  // LBA 8 and 9 are audio and 10 is the first PREGAP sector. The sectors read before a refusal
  // count as transferred although the status is bad.
  EXPECT_EQ(2u * 2352, r.transferred);
}

// Commands from several threads at once, as a read-ahead thread sends
// them beside the program's own: each gets its own sectors.
TEST(SampleDisc, CommandsFromSeveralThreadsGetTheirOwnSectors) {
  for (bool timed : {false, true}) {
    disc_image::LoadError error;
    auto image = disc_image::DiscImage::Open(kSampleDir + "/sample.cue", &error);
    // The image is opened here and not by OpenDrive, which makes a drive without a timing.
    ASSERT_TRUE(image) << DescribeLoadError(error);
    // With a timing, commands queue for the drive, one at a time.
    VirtualDrive drive(std::move(image), timed ? cdrom::DriveTiming{0, 1000} : cdrom::DriveTiming{});
    const std::string track2 = ReadFileBytes(kSampleDir + "/reference/track02.pcm");
    const std::string track1 = ReadFileBytes(kSampleDir + "/reference/track01.iso");
    std::vector<std::thread> threads;
    // One counter for each thread, read only after the joins, so no lock is needed.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        std::vector<uint8_t> sector(2352);
        // Threads 0 and 2 read data and 1 and 3 audio, with steps of 4 so that no two ask for the
        // same sector. Thread 1 at i = 5 reads LBA 288 and compares it with track02.pcm from byte
        // 5 * 2352. The bound 133 is the number of data sectors in track 1.
        for (int32_t i = t; i < 133; i += 4) {
          const bool data = t % 2 == 0;
          const int32_t lba = data ? i : 283 + i;
          CommandResult r = Send(drive, ReadCdCdb(lba, 1, data ? 2 : 1, data ? 0x10 : 0xF8), &sector);
          const std::string& reference = data ? track1 : track2;
          const size_t size = data ? 2048 : 2352;
          if (r.status != cdrom::kStatusGood || r.transferred != size ||
              std::memcmp(sector.data(), reference.data() + static_cast<size_t>(i) * size, size) != 0) {
            ++mismatches[t];
          }
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    EXPECT_EQ(std::vector<int>(4, 0), mismatches) << (timed ? "timed" : "untimed");
  }
}

// bchunk, which knows nothing of this code, takes the same user data out of
// the raw Mode 1 sectors; and the raw sectors that the drive makes from an
// ISO file are those of the sample's bin.
TEST(SampleDisc, RawSectorsAgreeWithAnIndependentReader) {
  const std::string dir = MakeTempDir("bchunk");
  RunSpec launch;
  // bchunk takes the bin, the sheet and a base name, to which it adds the track number and
  // extension: track01.iso is its copy of the data track.
  launch.args = {kSampleDir + "/sample.bin", kSampleDir + "/sample.cue", dir + "/track"};
  RunResult result = RunCommand("/usr/bin/bchunk", launch);
  ASSERT_EQ(0, result.status) << result.out << result.err;
  EXPECT_TRUE(ReadFileBytes(dir + "/track01.iso") == ReadFileBytes(kSampleDir + "/reference/track01.iso"));

  // The ISO file holds only the 2048 user bytes of a sector, so for 0xF8 the drive has to make up
  // sync, header and error correction itself. Track 1 opens the bin, so LBA n is found there at n
  // * 2352.
  std::unique_ptr<VirtualDrive> iso = OpenDrive(kSampleDir + "/reference/track01.iso");
  const std::string bin = ReadFileBytes(kSampleDir + "/sample.bin");
  std::vector<uint8_t> raw(2352);
  for (int32_t lba = 0; lba < 133; ++lba) {
    ASSERT_EQ("good", Sense(Send(*iso, ReadCdCdb(lba, 1, 2, 0xF8), &raw)));
    ASSERT_EQ(0, std::memcmp(raw.data(), bin.data() + lba * 2352, 2352)) << "LBA " << lba;
  }
  // The lone image ends after its 133 sectors. Nothing follows the data track here, so the refusal
  // is for the address and not, as on the whole sample disc, for the sector type.
  ASSERT_EQ("05/21/00", Sense(Send(*iso, ReadCdCdb(133, 1, 2, 0x10), &raw)));
}

TEST(SampleDisc, TwoRunsOfTheMakerGiveTheSameBytes) {
  const std::string first = MakeTempDir("sample1");
  const std::string second = MakeTempDir("sample2");
  for (const std::string& dir : {first, second}) {
    RunResult result = RunCommand(BuildPath("make-sample-disc"), RunSpec{{dir}, {}, {}, "", ""});
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_EQ("", result.out + result.err);
  }
  for (const char* name : {"sample.cue", "sample.bin", "reference/track01.iso", "reference/track02.pcm",
                           "reference/track03.pcm", "reference/track04.pcm", "reference/layout.txt"}) {
    const std::string bytes = ReadFileBytes(first + "/" + name);
    // Two empty strings would compare equal below, so a file that came out empty has to fail by
    // itself.
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(bytes == ReadFileBytes(second + "/" + name)) << name;
    // The third copy is the one the build made and the other tests read, so a difference here
    // means that it no longer matches what the maker writes.
    EXPECT_TRUE(bytes == ReadFileBytes(kSampleDir + "/" + name)) << name;
  }
  EXPECT_BYTES_EQ(Golden("disc_image/sample.cue"), ReadFileBytes(first + "/sample.cue"));
}

TEST(SampleDisc, AudioIsStereoMusicWithDifferentChannels) {
  for (const char* name : {"track02.pcm", "track03.pcm", "track04.pcm"}) {
    const std::string pcm = ReadFileBytes(kSampleDir + "/reference/" + name);
    size_t differ = 0, loud = 0;
    for (size_t i = 0; i + 4 <= pcm.size(); i += 4) {
      // Samples are 16-bit, low byte first, left before right, 4 bytes a pair. The bytes go
      // through uint8_t because a negative char would spread its sign over the upper bits: 18 FC
      // is FC18, that is -1000.
      const int16_t left = static_cast<int16_t>((uint8_t)pcm[i] | (uint8_t)pcm[i + 1] << 8);
      const int16_t right = static_cast<int16_t>((uint8_t)pcm[i + 2] | (uint8_t)pcm[i + 3] << 8);
      differ += left != right;
      loud += std::abs(left) > 3000 || std::abs(right) > 3000;
    }
    // The limits are shares of the sample pairs. Track 2 has 4575 sectors of 588 pairs, 2,690,100
    // in all: more than 2,421,090 must differ between left and right, and more than 269,010 must
    // be louder than 3000 on either side.
    EXPECT_GT(differ, pcm.size() / 4 * 9 / 10) << name;
    EXPECT_GT(loud, pcm.size() / 4 / 10) << name;
  }
  EXPECT_NE(ReadFileBytes(kSampleDir + "/reference/track02.pcm").substr(0, 1 << 20),
            ReadFileBytes(kSampleDir + "/reference/track04.pcm").substr(0, 1 << 20));
}

// A small disc: raw Mode 1 track 1 (LBA 0-19), audio track 2 (20-39) with
// sectors 25 and 30-32 unreadable, Mode 2 track 3 (40-49).
class SmallDisc : public testing::Test {
 protected:
  // Runs before each test of the fixture, so each gets its own directory and a fresh drive. The
  // three files follow each other without gaps, which puts the lead-out at 50; xa.bin is Mode 2
  // only by its TRACK line.
  void SetUp() override {
    const std::string dir = MakeTempDir("small");
    test_images::WriteMode1File(dir + "/data.bin", 20, 1, false, 0);
    test_images::WriteAudioFile(dir + "/audio.bin", 20, 2);
    test_images::WriteAudioFile(dir + "/xa.bin", 10, 3);
    WriteFileBytes(dir + "/small.cue",
                   "REM MORVANE_UNREADABLE 25 30-32\n"
                   "FILE data.bin BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n"
                   "FILE audio.bin BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
                   "FILE xa.bin BINARY\n TRACK 03 MODE2/2352\n  INDEX 01 00:00:00\n");
    drive_ = OpenDrive(dir + "/small.cue");
  }
  std::unique_ptr<VirtualDrive> drive_;
};

// A case should be wrong in one way only, or another check could answer for the one meant. The
// refused field choices therefore read LBA 0 as any type, which is good with 0xF8, and the run
// past the lead-out starts at 48, so that only its third sector is off the disc.
TEST_F(SmallDisc, EveryRefusalHasItsSense) {
  struct Case {
    const char* what;
    std::vector<uint8_t> cdb;
    const char* sense;
  } cases[] = {
      {"Mode 1 read of audio", ReadCdCdb(20, 1, 2, 0x10), "05/64/00"},
      {"CD-DA read of data", ReadCdCdb(0, 1, 1, 0xF8), "05/64/00"},
      {"Mode 2 read of Mode 1", ReadCdCdb(0, 1, 3, 0x10), "05/64/00"},
      {"Mode 1 read of Mode 2", ReadCdCdb(40, 1, 2, 0x10), "05/64/00"},
      {"at the lead-out", ReadCdCdb(50, 1, 0, 0xF8), "05/21/00"},
      {"running past the lead-out", ReadCdCdb(48, 3, 0, 0xF8), "05/21/00"},
      {"below LBA 0", ReadCdCdb(-1, 1, 0, 0xF8), "05/21/00"},
      {"far away", ReadCdCdb(999999, 1, 0, 0xF8), "05/21/00"},
      {"C2 choice of both bits", ReadCdCdb(0, 1, 0, 0xFE), "05/24/00"},
      {"sub-channel data", ReadCdCdb(0, 1, 0, 0xF8, 1), "05/24/00"},
      {"sync alone", ReadCdCdb(0, 1, 0, 0x80), "05/24/00"},
      {"header and EDC without data", ReadCdCdb(0, 1, 0, 0x28), "05/24/00"},
      {"reserved sector type", ReadCdCdb(0, 1, 6, 0x10), "05/24/00"},
      {"unreadable sector", ReadCdCdb(25, 1, 0, 0xF8), "03/11/00"},
      {"unreadable range end", ReadCdCdb(32, 1, 1, 0x10), "03/11/00"},
      {"unreadable inside a run", ReadCdCdb(28, 4, 0, 0xF8), "03/11/00"},
      {"READ TOC format 3 (the PMA of a recordable disc)", ReadTocCdb(false, 0, 804, 3), "05/24/00"},
      {"full TOC past the last session", ReadTocCdb(true, 2, 804, 2), "05/24/00"},
      {"READ TOC past the last track", ReadTocCdb(false, 4, 804), "05/24/00"},
      {"READ(10) of audio in 2048-byte blocks", {0x28, 0, 0, 0, 0, 20, 0, 0, 1, 0}, "05/64/00"},
      {"READ(10) of Mode 2 formless in 2048-byte blocks", {0x28, 0, 0, 0, 0, 40, 0, 0, 1, 0}, "05/64/00"},
      {"MODE SENSE(10) of a page it has not", {0x5A, 0, 0x01, 0, 0, 0, 0, 0, 0xFF, 0}, "05/24/00"},
      {"GET PERFORMANCE", {0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, "05/20/00"},
      {"INQUIRY for a VPD page", {0x12, 1, 0x80, 0, 0xFF, 0}, "05/24/00"},
      {"short READ CD", {0xBE, 0, 0, 0, 0, 0}, "05/24/00"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(4 * 2352);
    CommandResult r = Send(*drive_, c.cdb, &data);
    EXPECT_EQ(c.sense, Sense(r)) << c.what;
    // The sense is in fixed format: 70 in byte 0, and in byte 7 the number of bytes that follow
    // it, 10, which makes 18 in all.
    EXPECT_EQ(0x70, r.sense[0]) << c.what;
    EXPECT_EQ(10, r.sense[7]) << c.what;
  }
  std::vector<uint8_t> data(4 * 2352);
  CommandResult r = Send(*drive_, ReadCdCdb(28, 4, 0, 0xF8), &data);
  EXPECT_EQ(2u * 2352, r.transferred);  // 28 and 29 came before the scratch
  // Reads right up against the scratches succeed: 24 before the single sector 25, the run 26 to 29
  // between the two, and 33 after 30-32. Both ends of a range in the remark are thus unreadable,
  // and nothing beyond them is.
  EXPECT_EQ("good", Sense(Send(*drive_, ReadCdCdb(24, 1, 1, 0xF8), &data)));
  EXPECT_EQ("good", Sense(Send(*drive_, ReadCdCdb(26, 4, 1, 0xF8), &data)));
  EXPECT_EQ("good", Sense(Send(*drive_, ReadCdCdb(33, 1, 0, 0x10), &data)));

  // Without a disc the missing medium is the answer to all four commands, before the drive looks
  // at a track or an address.
  VirtualDrive empty(nullptr);
  for (const std::vector<uint8_t>& cdb :
       {std::vector<uint8_t>(6, 0), ReadTocCdb(false, 0, 804), ReadTocCdb(true, 0, 804), ReadCdCdb(0, 1, 0, 0xF8)}) {
    EXPECT_EQ("02/3A/00", Sense(Send(empty, cdb, &data)));
  }
  EXPECT_EQ("good", Sense(Send(*drive_, std::vector<uint8_t>(6, 0), &data)));
}

// The drive remarks of a sheet, each as a drive that has it answers: the
// small disc with one behaviour added to its sheet.
TEST(DriveRemarks, EachBehavesAsItsDriveDoes) {
  const std::string dir = MakeTempDir("remarks");
  test_images::WriteMode1File(dir + "/data.bin", 20, 1, false, 0);
  test_images::WriteAudioFile(dir + "/audio.bin", 20, 2);
  const std::string disc =
      "FILE data.bin BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n"
      "FILE audio.bin BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n";
  // UNFILTERED_AUDIO refuses the CD-DA type, UNTYPED_DATA the two data types, both with 05/24/00,
  // and any type (0) still works. The lower-case case shows that the name is matched in either
  // case. OTHER_MODE turns sectors 5 and 6 into Mode 2, so a Mode 1 run from 4 fails when it gets
  // to 5, and 7 is Mode 1 again.
  struct Case {
    const char* remark;
    std::vector<uint8_t> cdb;
    const char* sense;
    int mode;  // of the header handed back, for a good read of the whole sector; -1: audio or none
  } cases[] = {
      {"MORVANE_DRIVE UNFILTERED_AUDIO", ReadCdCdb(25, 1, 1, 0xF8), "05/24/00", -1},
      {"MORVANE_DRIVE UNFILTERED_AUDIO", ReadCdCdb(5, 1, 0, 0xF8), "good", 1},
      {"MORVANE_DRIVE UNFILTERED_AUDIO", ReadCdCdb(5, 1, 2, 0x10), "good", -1},
      {"MORVANE_DRIVE untyped_data", ReadCdCdb(5, 1, 2, 0x10), "05/24/00", -1},
      {"MORVANE_DRIVE UNTYPED_DATA", ReadCdCdb(5, 1, 3, 0x10), "05/24/00", -1},
      {"MORVANE_DRIVE UNTYPED_DATA", ReadCdCdb(5, 1, 0, 0xF8), "good", 1},
      {"MORVANE_DRIVE UNTYPED_DATA", ReadCdCdb(25, 1, 1, 0xF8), "good", -1},
      {"MORVANE_OTHER_MODE 5-6 25", ReadCdCdb(5, 1, 2, 0x10), "05/64/00", -1},
      {"MORVANE_OTHER_MODE 5-6 25", ReadCdCdb(4, 3, 2, 0x10), "05/64/00", -1},
      {"MORVANE_OTHER_MODE 5-6 25", ReadCdCdb(6, 1, 3, 0x10), "good", -1},
      {"MORVANE_OTHER_MODE 5-6 25", ReadCdCdb(6, 1, 0, 0xF8), "good", 2},
      {"MORVANE_OTHER_MODE 5-6 25", ReadCdCdb(7, 1, 0, 0xF8), "good", 1},
      {"MORVANE_OTHER_MODE 5-6 25", ReadCdCdb(25, 1, 1, 0xF8), "good", -1},  // audio stays audio
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.remark) + ", " + std::to_string(c.cdb[1] >> 2) + " at " + std::to_string(c.cdb[5]));
    // The sheet is written anew for each case under the same name, so the drive has to be opened
    // after it and not shared between cases.
    WriteFileBytes(dir + "/remark.cue", std::string("REM ") + c.remark + "\n" + disc);
    std::unique_ptr<VirtualDrive> drive = OpenDrive(dir + "/remark.cue");
    std::vector<uint8_t> data(3 * 2352);
    EXPECT_EQ(c.sense, Sense(Send(*drive, c.cdb, &data)));
    if (c.mode >= 0) {
      // A raw sector starts with 12 bytes of sync and 3 of address; byte 15 is the mode.
      EXPECT_EQ(c.mode, data[15]);
    }
  }
}

// Once the drive has read the sectors the remark names, the next command
// is told of the new disc, and what follows reads that disc.
TEST(DriveRemarks, DiscChangedAfterSectorsRead) {
  const std::string dir = MakeTempDir("change");
  test_images::WriteMode1File(dir + "/first.iso", 20, 1, true, 0);
  test_images::WriteMode1File(dir + "/second.iso", 30, 2, true, 0);
  const std::string track = "FILE first.iso BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n";
  std::vector<uint8_t> data(10 * 2352);
  std::vector<uint8_t> toc(804);
  WriteFileBytes(dir + "/first.cue", "REM MORVANE_DISC_CHANGE 8 second.iso\n" + track);
  std::unique_ptr<VirtualDrive> drive = OpenDrive(dir + "/first.cue");
  EXPECT_EQ("good", Sense(Send(*drive, ReadCdCdb(0, 5, 2, 0x10), &data)));
  EXPECT_EQ("good", Sense(Send(*drive, std::vector<uint8_t>(6, 0), &data)));  // 5 read: not yet
  // This read passes the eighth sector in the middle and still completes: the change waits for the
  // next command that can be told of it. INQUIRY cannot, and does not use the notice up.
  EXPECT_EQ("good", Sense(Send(*drive, ReadCdCdb(5, 5, 2, 0x10), &data)));
  EXPECT_EQ("good", Sense(Send(*drive, {0x12, 0, 0, 0, 36, 0}, &data)));  // INQUIRY is not told
  EXPECT_EQ("06/28/00", Sense(Send(*drive, ReadTocCdb(false, 0, 804), &toc)));
  // The notice is given once. The same command sent again is answered from the new disc.
  EXPECT_EQ("good", Sense(Send(*drive, ReadTocCdb(false, 0, 804), &toc)));
  EXPECT_EQ(30u, scsi::GetBe32(&toc[12 + 4]));  // the lead-out of the disc put in
  EXPECT_EQ(30, drive->Image()->LeadOut());
  // The first disc ended at 20, so sectors 25 to 29 can only come from the second.
  EXPECT_EQ("good", Sense(Send(*drive, ReadCdCdb(25, 5, 2, 0x10), &data)));

  // Without a file name the disc is taken out and none put in: the first command after the change
  // still gets 06/28/00, and from then on the drive is empty.
  WriteFileBytes(dir + "/first.cue", "REM MORVANE_DISC_CHANGE 8\n" + track);
  drive = OpenDrive(dir + "/first.cue");
  EXPECT_EQ("good", Sense(Send(*drive, ReadCdCdb(0, 10, 2, 0x10), &data)));
  EXPECT_EQ("06/28/00", Sense(Send(*drive, ReadCdCdb(10, 1, 2, 0x10), &data)));
  EXPECT_EQ("02/3A/00", Sense(Send(*drive, std::vector<uint8_t>(6, 0), &data)));
}

TEST_F(SmallDisc, FieldSelectionsGiveTheirBytes) {
  // The expected bytes are made from the seed and sector number the files were written with: LBA 7
  // is sector 7 of seed 1, LBA 23 sector 3 of seed 2, and LBA 44 sector 4 of seed 3.
  const std::string bin = test_images::PatternSector(1, 7);
  uint8_t raw[2352];
  disc_image::BuildMode1Sector(7, reinterpret_cast<const uint8_t*>(bin.data()), raw);
  const std::string sector(reinterpret_cast<char*>(raw), 2352);
  const std::string audio = test_images::PatternSector(2, 3);
  const std::string xa = test_images::PatternSector(3, 4);
  // The fields byte adds up the parts wanted: 80 sync, 20 header, 10 user data, 08 error
  // correction. So 30 gives 4 + 2048 bytes from offset 12, and A0 the first 16 alone. For audio,
  // user data is the whole 2352 bytes; for the Mode 2 sector it is the 2336 after the header.
  // Asking for nothing is good and moves nothing.
  struct Case {
    int32_t lba;
    uint8_t type;
    uint8_t fields;
    std::string bytes;
  } cases[] = {
      {7, 2, 0x10, sector.substr(16, 2048)},
      {7, 0, 0xF8, sector},
      {7, 2, 0xB8, sector},
      {7, 2, 0x30, sector.substr(12, 2052)},
      {7, 2, 0x18, sector.substr(16)},
      {7, 2, 0xA0, sector.substr(0, 16)},
      {7, 2, 0x00, ""},
      {23, 1, 0x10, audio},
      {23, 0, 0xF8, audio},
      {44, 3, 0x10, xa.substr(16)},
      {44, 0, 0xF8, xa},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(2352 + 8, 0xEE);
    // The command is a temporary, which lives until the end of this statement, so its data() stays
    // valid throughout Execute.
    CommandResult r = drive_->Execute(ReadCdCdb(c.lba, 1, c.type, c.fields).data(), 12, data.data(), 2352);
    ASSERT_EQ("good", Sense(r)) << c.lba << " " << int(c.fields);
    EXPECT_EQ(c.bytes.size(), r.transferred) << c.lba << " " << int(c.fields);
    EXPECT_TRUE(c.bytes == std::string(data.begin(), data.begin() + r.transferred)) << c.lba << " " << int(c.fields);
  }
  // Three sectors in one request, and a buffer too small for what is asked.
  std::vector<uint8_t> data(3 * 2352 + 8, 0xEE);
  CommandResult r = drive_->Execute(ReadCdCdb(22, 3, 1, 0xF8).data(), 12, data.data(), 3 * 2352);
  EXPECT_EQ(3u * 2352, r.transferred);
  // The run is 22 to 24, so its second sector, LBA 23, must start at byte 2352 with nothing
  // between the sectors.
  EXPECT_TRUE(test_images::PatternSector(2, 3) == std::string(data.begin() + 2352, data.begin() + 2 * 2352));
  std::fill(data.begin(), data.end(), 0xEE);
  // A buffer that ends inside a sector is filled to its last byte: 2352 of the first sector and
  // 648 of the second, with good status.
  r = drive_->Execute(ReadCdCdb(22, 3, 1, 0xF8).data(), 12, data.data(), 3000);
  EXPECT_EQ("good", Sense(r));
  EXPECT_EQ(3000u, r.transferred);
  EXPECT_EQ(0xEE, data[3000]);
}

TEST_F(SmallDisc, InquiryNamesACdDrive) {
  std::vector<uint8_t> data(96, 0xEE);
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 96, 0};
  CommandResult r = drive_->Execute(cdb, 6, data.data(), data.size());
  ASSERT_EQ("good", Sense(r));
  // The command allows 96 bytes but the answer has 36: 8 of header, then the vendor in 8, the
  // product in 16 and the revision in 4, padded with spaces.
  EXPECT_EQ(36u, r.transferred);
  EXPECT_EQ(0x05, data[0]);
  EXPECT_EQ(0x80, data[1]);
  EXPECT_EQ("MORVANE VIRTUAL CD-ROM  1.0 ", std::string(data.begin() + 8, data.begin() + 36));
  const uint8_t shortCdb[6] = {0x12, 0, 0, 0, 5, 0};
  EXPECT_EQ(5u, drive_->Execute(shortCdb, 6, data.data(), data.size()).transferred);
  VirtualDrive empty(nullptr);
  // INQUIRY asks about the drive and not the disc, so an empty one answers it too.
  EXPECT_EQ("good", Sense(empty.Execute(cdb, 6, data.data(), data.size())));
  EXPECT_EQ(0x05, data[0]);
}

}  // namespace
