// The layers that read audio: C2 re-reads, the read offset and -verify's
// two reads, over a drive in memory that conceals, jitters and is offset
// the way real drives are.
#include "proof/audio_reads.h"
#include "proof/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Audio sectors audioFirst <= L < audioEnd of a disc whose sample i is
// Sample(i); other sectors are refused as of another kind (64/00). Reads
// are shifted as a drive whose correction is offset: sector L holds the
// disc's samples from L x 588 - offset on, zeros outside the disc's audio.
struct MemoryDrive {
  int32_t audioFirst = 10;
  int32_t audioEnd = 40;
  int32_t offset = 0;
  std::set<int32_t> concealedOnce, concealedAlways, jitter, unreadable;
  std::set<int32_t> readBefore;
  std::vector<int32_t> reads;  // every read, in order
  unsigned jitterCount = 0;

  static uint32_t Sample(int64_t i) { return static_cast<uint32_t>(i * 2654435761u) ^ 0x5A5A0000u; }

  static RequestOutcome Refusal(uint8_t key, uint8_t asc) {
    RequestOutcome outcome;
    outcome.sent = true;
    outcome.status = 4;
    outcome.targetStatus = 2;
    outcome.sense[0] = 0x70;
    outcome.sense[2] = key;
    outcome.sense[7] = 6;
    outcome.sense[12] = asc;
    return outcome;
  }

  void Read(int32_t lba, bool withC2, AudioRead* read) {
    reads.push_back(lba);
    *read = AudioRead();
    if (lba < audioFirst || lba >= audioEnd) {
      read->Outcome = Refusal(5, 0x64);
      return;
    }
    if (unreadable.count(lba)) {
      read->Outcome = Refusal(3, 0x11);
      return;
    }
    read->Good = true;
    for (int64_t s = 0; s < 588; ++s) {
      int64_t disc = int64_t(lba) * 588 + s - offset;
      uint32_t value = disc >= int64_t(audioFirst) * 588 && disc < int64_t(audioEnd) * 588 ? Sample(disc) : 0;
      std::memcpy(read->Bytes + 4 * s, &value, 4);
    }
    bool first = readBefore.insert(lba).second;
    if ((concealedOnce.count(lba) && first) || concealedAlways.count(lba)) {
      read->Bytes[100] ^= 0xFF;
      read->C2Flagged = withC2;
    } else if (jitter.count(lba)) {
      read->Bytes[200] ^= static_cast<uint8_t>(++jitterCount);
    }
  }

  AudioDriveRead AsDrive() {
    return [this](int32_t lba, bool withC2, AudioRead* read) { Read(lba, withC2, read); };
  }

  // The disc's samples of sector lba, zeros for the few that lie in no
  // sector this drive reads (before its first audio sector or after its
  // last, shifted by its offset).
  std::string DiscSector(int32_t lba) const {
    std::string bytes(kAudioSectorBytes, '\0');
    for (int64_t s = 0; s < 588; ++s) {
      int64_t disc = int64_t(lba) * 588 + s;
      int64_t driveSector = (disc + offset + 588 * 1000) / 588 - 1000;
      bool reached = driveSector >= audioFirst && driveSector < audioEnd;
      uint32_t value =
          reached && disc >= int64_t(audioFirst) * 588 && disc < int64_t(audioEnd) * 588 ? Sample(disc) : 0;
      std::memcpy(&bytes[4 * s], &value, 4);
    }
    return bytes;
  }
};

std::string Bytes(const AudioRead& read) {
  return std::string(reinterpret_cast<const char*>(read.Bytes), kAudioSectorBytes);
}

// Where two sectors first differ, rather than both sectors' bytes.
std::string FirstDifference(const std::string& got, const std::string& expected) {
  for (size_t i = 0; i < got.size() && i < expected.size(); ++i) {
    if (got[i] != expected[i]) {
      return "byte " + std::to_string(i);
    }
  }
  return got.size() == expected.size() ? "" : "length";
}

TEST(CheckedReads, FlaggedSectorsAreReadAgainUntilTwoCleanReadsAgree) {
  MemoryDrive drive;
  drive.audioEnd = 3000;  // room for the reads that empty the cache
  drive.concealedOnce = {20};
  drive.concealedAlways = {21};
  CheckedAudioReader reader(drive.AsDrive(), true, drive.audioFirst, drive.audioEnd);
  AudioRead read;
  for (int32_t lba : {19, 20, 21, 22}) {
    reader.Read(lba, false, &read);
    ASSERT_TRUE(read.Good);
    if (lba == 21) {
      EXPECT_TRUE(read.C2Flagged);
      EXPECT_NE(FirstDifference(Bytes(read), drive.DiscSector(lba)), "") << "the altered samples every read gave";
    } else {
      EXPECT_FALSE(read.C2Flagged) << lba;
      EXPECT_EQ(FirstDifference(Bytes(read), drive.DiscSector(lba)), "") << lba;
    }
  }
  ReadNotes notes = reader.TakeNotes();
  ASSERT_EQ(notes.ReRead.size(), 1u);
  EXPECT_EQ(notes.ReRead[0].Lba, 20);
  EXPECT_EQ(notes.ReRead[0].Reads, 3u);  // flagged, then two clean that agree
  EXPECT_EQ(notes.Concealed, std::vector<int32_t>{21});
  // Between any two reads of one sector, a read far enough away that the
  // drive's cache no longer holds it.
  for (size_t i = 1; i < drive.reads.size(); ++i) {
    if (drive.reads[i] == 20 || drive.reads[i] == 21) {
      bool again = std::count(drive.reads.begin(), drive.reads.begin() + i, drive.reads[i]) > 0;
      if (again) {
        EXPECT_GE(std::abs(drive.reads[i - 1] - drive.reads[i]), kCacheFlushDistance) << "read " << i;
      }
    }
  }
  EXPECT_EQ(std::count(drive.reads.begin(), drive.reads.end(), 21), long(kMostReadsOfASector));
}

TEST(CheckedReads, WithoutC2OnlyDoubtMakesASectorBeReadAgain) {
  MemoryDrive drive;
  drive.concealedOnce = {20};
  drive.jitter = {22};
  CheckedAudioReader reader(drive.AsDrive(), false, drive.audioFirst, drive.audioEnd);
  AudioRead read;
  reader.Read(20, false, &read);
  EXPECT_NE(FirstDifference(Bytes(read), drive.DiscSector(20)), "") << "a concealment the drive does not flag passes";
  reader.Read(22, true, &read);
  EXPECT_TRUE(read.C2Flagged) << "reads that never agree";
  reader.Read(23, true, &read);
  EXPECT_EQ(FirstDifference(Bytes(read), drive.DiscSector(23)), "");
  ReadNotes notes = reader.TakeNotes();
  EXPECT_EQ(notes.Concealed, std::vector<int32_t>{22});
  ASSERT_EQ(notes.ReRead.size(), 1u);
  EXPECT_EQ(notes.ReRead[0].Reads, 2u);
}

TEST(OffsetReads, EveryCorrectionGivesTheDiscsSamplesExactly) {
  for (int32_t offset : {0, 6, -6, 587, 588, -588, 667, -1000, 2940, -2940}) {
    MemoryDrive drive;
    drive.offset = offset;
    CheckedAudioReader checked(drive.AsDrive(), true, drive.audioFirst, drive.audioEnd);
    OffsetAudioReader reader(&checked, offset);
    AudioRead read;
    for (int32_t lba = drive.audioFirst; lba < drive.audioEnd; ++lba) {
      reader.Read(lba, false, &read);
      ASSERT_TRUE(read.Good) << "offset " << offset << " sector " << lba;
      EXPECT_EQ(FirstDifference(Bytes(read), drive.DiscSector(lba)), "") << "offset " << offset << " sector " << lba;
    }
    // The audio ends where it ends without the offset.
    reader.Read(drive.audioEnd, false, &read);
    EXPECT_FALSE(read.Good) << "offset " << offset;
    EXPECT_TRUE(IsEndOfTrack(read.Outcome)) << "offset " << offset;
    // Each drive sector read once, though it is a piece of two.
    EXPECT_LE(drive.reads.size(), size_t(drive.audioEnd - drive.audioFirst + 12)) << "offset " << offset;
  }
}

TEST(OffsetReads, AMediumErrorInAPieceIsTheSectorsError) {
  MemoryDrive drive;
  drive.offset = 6;
  drive.unreadable = {21};
  CheckedAudioReader checked(drive.AsDrive(), true, drive.audioFirst, drive.audioEnd);
  OffsetAudioReader reader(&checked, 6);
  AudioRead read;
  for (int32_t lba : {19, 20, 21, 22}) {
    reader.Read(lba, false, &read);
    EXPECT_EQ(read.Good, lba == 19 || lba == 22) << lba;
  }
}

TEST(VerifiedReads, BlocksThatDifferAreReadAgain) {
  MemoryDrive drive;
  drive.audioFirst = 0;
  drive.audioEnd = 100;
  drive.jitter = {30};
  drive.concealedOnce = {70};  // no C2 asked: only the second read shows it
  CheckedAudioReader checked(drive.AsDrive(), false, drive.audioFirst, drive.audioEnd);
  OffsetAudioReader offset(&checked, 0);
  VerifiedAudioReader reader(&offset);
  reader.FirstRead(0, 100);
  std::string firstRead;
  uint32_t copyCrc = 0;
  AudioRead read;
  for (int32_t lba = 0; lba < 100; ++lba) {
    reader.Read(lba, &read);
    copyCrc = Crc32(copyCrc, read.Bytes, kAudioSectorBytes);
    if (lba != 30) {
      EXPECT_EQ(FirstDifference(Bytes(read), drive.DiscSector(lba)), "") << lba;
    }
  }
  EXPECT_EQ(reader.BlocksThatDiffered(), 2u);  // blocks 27-53 and 54-80
  ReadNotes notes = checked.TakeNotes();
  EXPECT_EQ(notes.Concealed, std::vector<int32_t>{30});
  EXPECT_NE(reader.FirstReadCrc(100), copyCrc);

  // A drive that gives the same bytes twice: nothing read a third time.
  MemoryDrive clean;
  clean.audioFirst = 0;
  clean.audioEnd = 100;
  CheckedAudioReader cleanChecked(clean.AsDrive(), false, 0, 100);
  OffsetAudioReader cleanOffset(&cleanChecked, 0);
  VerifiedAudioReader cleanReader(&cleanOffset);
  cleanReader.FirstRead(0, 100);
  copyCrc = 0;
  for (int32_t lba = 0; lba < 100; ++lba) {
    cleanReader.Read(lba, &read);
    copyCrc = Crc32(copyCrc, read.Bytes, kAudioSectorBytes);
  }
  EXPECT_EQ(cleanReader.BlocksThatDiffered(), 0u);
  EXPECT_EQ(clean.reads.size(), 201u);  // each sector twice, and one read far away between
  EXPECT_EQ(cleanReader.FirstReadCrc(100), copyCrc);
}

}  // namespace
