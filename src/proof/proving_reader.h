// The reader a rip's copy takes its sectors from: data sectors straight
// from the drive; audio sectors checked by their C2 error pointers, shifted
// by the read offset and, with -verify, read twice and compared.
#pragma once

#include "disc/sector_reader.h"
#include "proof/audio_reads.h"

#include <cstdint>
#include <memory>

struct ProofSettings {
  bool C2 = false;            // the drive reports C2 error pointers: ask for them
  bool Verify = false;        // -verify
  int32_t OffsetSamples = 0;  // -offset
  int32_t AudioFirst = 0;     // the disc's audio sectors, for the reads that empty the cache
  int32_t AudioEnd = 0;
};

class ProvingReader : public SectorReader {
 public:
  // drive reads the data sectors; audio reads the drive's audio sectors
  // (with their C2 bits when asked).
  ProvingReader(SectorReader& drive, AudioDriveRead audio, const ProofSettings& settings);

  bool ReadSector(int32_t lba, SectorForm form, unsigned char* sector, RequestOutcome* outcome) override;
  bool LastReadConcealed() const override { return lastConcealed_; }

  // Before an audio track's copy: with -verify, its first read.
  void BeginAudioTrack(int32_t start, int32_t end);

  // After a track's copy: what its sectors needed (each sector once, in
  // order), and with -verify the first read's CRC-32 of its first sectors.
  // Only the notes of sectors from start to end are handed back; those of
  // tracks read ahead of their turn wait for their own call.
  ReadNotes EndTrack(int32_t start, int32_t end);
  bool Verifies() const { return settings_.Verify; }
  uint32_t FirstReadCrc(int32_t sectors) const { return verified_.FirstReadCrc(sectors); }

 private:
  SectorReader& drive_;
  ProofSettings settings_;
  ReadNotes pending_;  // of sectors read, not yet handed to their track
  CheckedAudioReader checked_;
  OffsetAudioReader offset_;
  VerifiedAudioReader verified_;
  bool inVerifiedTrack_ = false;
  bool lastConcealed_ = false;
};
