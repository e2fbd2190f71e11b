// Reading audio sectors so that what the drive hides shows: C2 error
// pointers and reads that disagree send a sector back to the drive until
// two reads agree with no C2 bit set; -offset shifts every read by the
// drive's read offset; -verify reads a track twice and compares it block
// by block. Each layer reads through the one below it, the drive's own
// reads at the bottom.
#pragma once

#include "disc/request_outcome.h"
#include "proof/run_log.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

constexpr size_t kAudioSectorBytes = 2352;
constexpr size_t kC2PointerBytes = 294;  // one bit per byte of the sector, first byte in bit 7

// One answer of the drive to a read of one audio sector.
struct AudioRead {
  bool Good = false;  // Bytes hold the sector; else Outcome says why not
  RequestOutcome Outcome;
  uint8_t Bytes[kAudioSectorBytes];
  bool C2Flagged = false;  // the drive marked at least one byte as not corrected
};

// The drive's read of sector lba in the audio form, with its C2 pointers
// when withC2 (only where the drive reports them).
using AudioDriveRead = std::function<void(int32_t lba, bool withC2, AudioRead* read)>;

// The most reads of one doubtful sector, the first one included, before it
// is named concealed.
constexpr unsigned kMostReadsOfASector = 16;

// How far away the read that empties the drive's cache lies: beyond any
// drive's audio cache (a few megabytes), 2250 sectors being 5.3 MB.
constexpr int32_t kCacheFlushDistance = 2250;

// What one track's reads needed beyond a read each.
struct ReadNotes {
  std::vector<LogReRead> ReRead;   // came back clean and agreed after more reads
  std::vector<int32_t> Concealed;  // never did: the data most reads gave were kept
};

// The drive's reads, with the doubtful ones repeated.
class CheckedAudioReader {
 public:
  // c2: ask for C2 pointers and repeat a sector that has any. audioFirst,
  // audioEnd: the disc's audio sectors, where the reads that empty the
  // drive's cache go.
  CheckedAudioReader(AudioDriveRead drive, bool c2, int32_t audioFirst, int32_t audioEnd);

  // Sector lba into *read. A sector the drive flags (or any sector when
  // doubtful) is read again, after a read far from it, until two reads agree
  // and carry no C2 bit, at most kMostReadsOfASector reads in all; one that
  // never does is given as the data most reads agreed on, flagged, and noted
  // as concealed. A refusal is given as it is, and not repeated.
  void Read(int32_t lba, bool doubtful, AudioRead* read);

  // The notes since the last call, in the order the sectors were read.
  ReadNotes TakeNotes();

  bool AsksForC2() const { return c2_; }

  // A read far from lba, so that the drive's cache holds lba no more.
  void ReadElsewhere(int32_t lba);

 private:
  void ReadAgain(int32_t lba, AudioRead* read);

  AudioDriveRead drive_;
  bool c2_;
  int32_t audioFirst_;
  int32_t audioEnd_;
  ReadNotes notes_;
};

// Reads shifted by a drive's read offset correction: sector L is the drive's
// samples from L x 588 + offset on, across track boundaries. Where that lies
// outside what the drive reads (before the disc's first audio sample, after
// its last) the samples are zeros. The tracks end where they end without
// the offset: sector L is refused as the end of a track when the drive
// refuses its own sector L so.
class OffsetAudioReader {
 public:
  OffsetAudioReader(CheckedAudioReader* drive, int32_t offsetSamples);

  void Read(int32_t lba, bool doubtful, AudioRead* read);

  // Reads from here on go to the drive again, whatever was kept.
  void Forget();

  CheckedAudioReader* Drive() { return drive_; }

 private:
  // Drive sector lba, read once: the sectors of the last few reads are kept,
  // since each drive sector is a piece of two shifted ones and the end of a
  // track is judged by a sector read for another.
  const AudioRead& DriveSector(int32_t lba, bool doubtful);

  struct Kept {
    int32_t lba;
    AudioRead read;
  };
  static constexpr size_t kKeptSectors = 2 * 5 + 2;

  CheckedAudioReader* drive_;
  int32_t sectorShift_;  // whole sectors of the offset, rounded down
  size_t byteShift_;     // and the bytes past them, 0 to 2351
  std::vector<Kept> kept_;
  size_t oldest_ = 0;
};

// Sectors compared between the two reads of -verify at a time: the
// read-ahead's block of 64 KiB.
constexpr int32_t kVerifyBlockSectors = 27;

// -verify: a track read once whole, then read again for the copy block by
// block, each block's CRC-32 compared with the first read's. The sectors of
// a block that differs are read again as doubtful ones.
class VerifiedAudioReader {
 public:
  explicit VerifiedAudioReader(OffsetAudioReader* reader);

  // The first read of the track's sectors start <= L < end, up to a sector
  // that the drive refuses as the end of a track, or until stop says so.
  void FirstRead(int32_t start, int32_t end, const std::function<bool()>& stop = nullptr);

  // Sector lba of the second read, which must come in order from start.
  void Read(int32_t lba, AudioRead* read);

  // The CRC-32 of the first read's first sectors sectors, refused ones as
  // zeros (as the copy gives them): the -verify CRC beside the Copy CRC.
  uint32_t FirstReadCrc(int32_t sectors) const;

  // Blocks of the second read that differed from the first.
  unsigned BlocksThatDiffered() const { return differed_; }

 private:
  uint32_t LoadBlock(int32_t first, bool doubtful);

  OffsetAudioReader* reader_;
  int32_t start_ = 0;
  int32_t end_ = 0;
  std::vector<uint32_t> firstBlockCrcs_;
  std::vector<uint32_t> firstRunningCrc_;  // after each sector
  int32_t blockFirst_ = -1;
  std::vector<AudioRead> block_;
  unsigned differed_ = 0;
};
