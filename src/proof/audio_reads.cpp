#include "proof/audio_reads.h"

#include "proof/crc32.h"

#include <algorithm>
#include <cstring>

namespace {

bool SameBytes(const AudioRead& a, const AudioRead& b) { return std::memcmp(a.Bytes, b.Bytes, kAudioSectorBytes) == 0; }

}  // namespace

CheckedAudioReader::CheckedAudioReader(AudioDriveRead drive, bool c2, int32_t audioFirst, int32_t audioEnd)
    : drive_(std::move(drive)), c2_(c2), audioFirst_(audioFirst), audioEnd_(audioEnd) {}

void CheckedAudioReader::Read(int32_t lba, bool doubtful, AudioRead* read) {
  drive_(lba, c2_, read);
  if (!read->Good || !(doubtful || read->C2Flagged)) {
    return;
  }
  ReadAgain(lba, read);
}

void CheckedAudioReader::ReadElsewhere(int32_t lba) {
  int32_t far = lba + kCacheFlushDistance < audioEnd_ ? lba + kCacheFlushDistance : lba - kCacheFlushDistance;
  if (far < audioFirst_) {
    // A disc too short for the distance: as far as it goes.
    far = lba - audioFirst_ > audioEnd_ - 1 - lba ? audioFirst_ : audioEnd_ - 1;
  }
  if (far == lba) {
    return;
  }
  AudioRead elsewhere;
  drive_(far, false, &elsewhere);
}

void CheckedAudioReader::ReadAgain(int32_t lba, AudioRead* read) {
  // Every distinct answer so far with how many reads gave it; the first
  // read is one of them, whatever its C2 bits say.
  struct Answer {
    AudioRead read;
    unsigned times;
  };
  std::vector<Answer> answers{{*read, 1}};
  unsigned reads = 1;
  while (reads < kMostReadsOfASector) {
    ReadElsewhere(lba);
    AudioRead again;
    drive_(lba, c2_, &again);
    ++reads;
    if (!again.Good) {
      continue;
    }
    auto same = std::find_if(answers.begin(), answers.end(), [&](const Answer& a) { return SameBytes(a.read, again); });
    if (same == answers.end()) {
      answers.push_back({again, 1});
      continue;
    }
    ++same->times;
    // Agreed only when both reads are clean: a flagged answer that repeats
    // is the drive concealing the same way twice.
    if (!again.C2Flagged && !same->read.C2Flagged) {
      *read = again;
      notes_.ReRead.push_back({lba, reads});
      return;
    }
    if (!again.C2Flagged) {
      same->read = again;
    }
  }
  auto most = std::max_element(answers.begin(), answers.end(),
                               [](const Answer& a, const Answer& b) { return a.times < b.times; });
  *read = most->read;
  read->C2Flagged = true;
  notes_.Concealed.push_back(lba);
}

ReadNotes CheckedAudioReader::TakeNotes() {
  ReadNotes notes = std::move(notes_);
  notes_ = ReadNotes();
  return notes;
}

OffsetAudioReader::OffsetAudioReader(CheckedAudioReader* drive, int32_t offsetSamples) : drive_(drive) {
  int64_t bytes = static_cast<int64_t>(offsetSamples) * 4;
  int64_t sectors = bytes >= 0 ? bytes / kAudioSectorBytes : -((-bytes + kAudioSectorBytes - 1) / kAudioSectorBytes);
  sectorShift_ = static_cast<int32_t>(sectors);
  kept_.reserve(kKeptSectors);
  byteShift_ = static_cast<size_t>(bytes - sectors * static_cast<int64_t>(kAudioSectorBytes));
}

const AudioRead& OffsetAudioReader::DriveSector(int32_t lba, bool doubtful) {
  Kept* slot = nullptr;
  for (Kept& kept : kept_) {
    if (kept.lba == lba) {
      if (!doubtful) {
        return kept.read;
      }
      slot = &kept;
    }
  }
  if (slot == nullptr) {
    if (kept_.size() < kKeptSectors) {
      kept_.push_back(Kept{lba, AudioRead()});
      slot = &kept_.back();
    } else {
      slot = &kept_[oldest_];
      oldest_ = (oldest_ + 1) % kKeptSectors;
    }
  }
  slot->lba = lba;
  if (lba < 0) {
    // Before the program area: the lead-in, which no read reaches.
    slot->read = AudioRead();
    RequestOutcome& outcome = slot->read.Outcome;
    outcome.sent = true;
    outcome.targetStatus = 0x02;
    outcome.sense[0] = 0x70;
    outcome.sense[2] = 0x05;  // ILLEGAL REQUEST
    outcome.sense[7] = 6;
    outcome.sense[12] = 0x21;  // logical block address out of range
  } else {
    drive_->Read(lba, doubtful, &slot->read);
  }
  return slot->read;
}

void OffsetAudioReader::Forget() {
  kept_.clear();
  oldest_ = 0;
}

void OffsetAudioReader::Read(int32_t lba, bool doubtful, AudioRead* read) {
  if (sectorShift_ == 0 && byteShift_ == 0) {
    drive_->Read(lba, doubtful, read);
    return;
  }
  const int32_t first = lba + sectorShift_;
  const int32_t pieces = byteShift_ > 0 ? 2 : 1;
  // Each piece is taken before the next is read: the next may take its place.
  *read = AudioRead();
  read->Good = true;
  for (int32_t i = 0; i < pieces; ++i) {
    const AudioRead& piece = DriveSector(first + i, doubtful);
    if (!piece.Good) {
      if (!IsEndOfTrack(piece.Outcome)) {
        // A fault of the disc inside what the drive reads: the sector is
        // not there.
        read->Good = false;
        read->Outcome = piece.Outcome;
        return;
      }
      continue;  // beyond what the drive reads: zeros
    }
    read->C2Flagged = read->C2Flagged || piece.C2Flagged;
    if (i == 0) {
      std::memcpy(read->Bytes, piece.Bytes + byteShift_, kAudioSectorBytes - byteShift_);
    } else {
      std::memcpy(read->Bytes + kAudioSectorBytes - byteShift_, piece.Bytes, byteShift_);
    }
  }
  const AudioRead& own = DriveSector(lba, false);
  if (!own.Good && IsEndOfTrack(own.Outcome)) {
    read->Good = false;
    read->Outcome = own.Outcome;
  }
}

namespace {

// A block's CRC-32 takes a refused sector as zeros and its refusal's sense
// key beside it, so that a sector refused once and read once differ.
uint32_t AddToBlockCrc(uint32_t crc, const AudioRead& read) {
  static const uint8_t kZeros[kAudioSectorBytes] = {};
  if (read.Good) {
    return Crc32(crc, read.Bytes, kAudioSectorBytes);
  }
  uint8_t key = SenseKey(read.Outcome);
  return Crc32(Crc32(crc, kZeros, kAudioSectorBytes), &key, 1);
}

}  // namespace

VerifiedAudioReader::VerifiedAudioReader(OffsetAudioReader* reader) : reader_(reader) {}

void VerifiedAudioReader::FirstRead(int32_t start, int32_t end, const std::function<bool()>& stop) {
  static const uint8_t kZeros[kAudioSectorBytes] = {};
  start_ = start;
  end_ = end;
  firstBlockCrcs_.clear();
  firstRunningCrc_.clear();
  blockFirst_ = -1;
  uint32_t running = 0;
  uint32_t block = 0;
  AudioRead read;
  for (int32_t lba = start; lba < end; ++lba) {
    if (stop && stop()) {
      break;
    }
    reader_->Read(lba, false, &read);
    if (!read.Good && IsEndOfTrack(read.Outcome)) {
      break;
    }
    block = AddToBlockCrc(block, read);
    running = Crc32(running, read.Good ? read.Bytes : kZeros, kAudioSectorBytes);
    firstRunningCrc_.push_back(running);
    if ((lba - start + 1) % kVerifyBlockSectors == 0) {
      firstBlockCrcs_.push_back(block);
      block = 0;
    }
  }
  if (firstRunningCrc_.size() % kVerifyBlockSectors != 0) {
    firstBlockCrcs_.push_back(block);
  }
  // The second read is the drive's own again, not what the first one left
  // in a cache.
  reader_->Forget();
  reader_->Drive()->ReadElsewhere(start);
}

uint32_t VerifiedAudioReader::LoadBlock(int32_t first, bool doubtful) {
  block_.resize(static_cast<size_t>(std::min(kVerifyBlockSectors, end_ - first)));
  uint32_t crc = 0;
  size_t readable = block_.size();
  for (size_t i = 0; i < block_.size(); ++i) {
    AudioRead& read = block_[i];
    reader_->Read(first + static_cast<int32_t>(i), doubtful, &read);
    if (!read.Good && IsEndOfTrack(read.Outcome) && readable == block_.size()) {
      readable = i;
    }
    if (i < readable) {
      crc = AddToBlockCrc(crc, read);
    }
  }
  return crc;
}

void VerifiedAudioReader::Read(int32_t lba, AudioRead* read) {
  int32_t first = start_ + (lba - start_) / kVerifyBlockSectors * kVerifyBlockSectors;
  if (first != blockFirst_) {
    blockFirst_ = first;
    size_t index = static_cast<size_t>((first - start_) / kVerifyBlockSectors);
    uint32_t crc = LoadBlock(first, false);
    if (index >= firstBlockCrcs_.size() || crc != firstBlockCrcs_[index]) {
      ++differed_;
      LoadBlock(first, true);
    }
  }
  *read = block_[static_cast<size_t>(lba - first)];
}

uint32_t VerifiedAudioReader::FirstReadCrc(int32_t sectors) const {
  if (sectors <= 0 || firstRunningCrc_.empty()) {
    return 0;
  }
  size_t at = std::min(static_cast<size_t>(sectors), firstRunningCrc_.size());
  return firstRunningCrc_[at - 1];
}
