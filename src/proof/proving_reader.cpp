#include "proof/proving_reader.h"

#include "services/interruption.h"

#include <algorithm>
#include <cstring>
#include <map>

ProvingReader::ProvingReader(SectorReader& drive, AudioDriveRead audio, const ProofSettings& settings)
    : drive_(drive),
      settings_(settings),
      checked_(std::move(audio), settings.C2, settings.AudioFirst, settings.AudioEnd),
      offset_(&checked_, settings.OffsetSamples),
      verified_(&offset_) {}

bool ProvingReader::ReadSector(int32_t lba, SectorForm form, unsigned char* sector, RequestOutcome* outcome) {
  lastConcealed_ = false;
  if (form != SectorForm::Audio) {
    return drive_.ReadSector(lba, form, sector, outcome);
  }
  AudioRead read;
  if (inVerifiedTrack_) {
    verified_.Read(lba, &read);
  } else {
    offset_.Read(lba, false, &read);
  }
  *outcome = read.Outcome;
  if (!read.Good) {
    return false;
  }
  std::memcpy(sector, read.Bytes, kAudioSectorBytes);
  // Only a sector that never read clean still carries the flag.
  lastConcealed_ = read.C2Flagged;
  return true;
}

void ProvingReader::BeginAudioTrack(int32_t start, int32_t end) {
  inVerifiedTrack_ = settings_.Verify;
  if (inVerifiedTrack_) {
    verified_.FirstRead(start, end, InterruptRequested);
  }
}

ReadNotes ProvingReader::EndTrack(int32_t start, int32_t end) {
  inVerifiedTrack_ = false;
  // Tracks read ahead of their turn leave their notes here until theirs
  // comes: each track is told only of its own sectors.
  ReadNotes taken = checked_.TakeNotes();
  pending_.ReRead.insert(pending_.ReRead.end(), taken.ReRead.begin(), taken.ReRead.end());
  pending_.Concealed.insert(pending_.Concealed.end(), taken.Concealed.begin(), taken.Concealed.end());
  ReadNotes notes;
  ReadNotes later;
  for (const LogReRead& sector : pending_.ReRead) {
    (sector.Lba >= start && sector.Lba < end ? notes : later).ReRead.push_back(sector);
  }
  for (int32_t lba : pending_.Concealed) {
    (lba >= start && lba < end ? notes : later).Concealed.push_back(lba);
  }
  pending_ = later;
  // -verify's two reads may each have needed a sector read again: it is
  // listed once, with its reads added up.
  std::map<int32_t, unsigned> reads;
  for (const LogReRead& sector : notes.ReRead) {
    reads[sector.Lba] += sector.Reads;
  }
  std::sort(notes.Concealed.begin(), notes.Concealed.end());
  notes.Concealed.erase(std::unique(notes.Concealed.begin(), notes.Concealed.end()), notes.Concealed.end());
  ReadNotes merged;
  for (const auto& entry : reads) {
    if (!std::binary_search(notes.Concealed.begin(), notes.Concealed.end(), entry.first)) {
      merged.ReRead.push_back({entry.first, entry.second});
    }
  }
  merged.Concealed = notes.Concealed;
  return merged;
}
