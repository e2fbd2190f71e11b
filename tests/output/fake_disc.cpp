/*
 * Plays a CD drive from memory for tests. Set lays out the table of contents and wipes earlier
 * state, so Refuse and Put calls belong after it. ReadSector then logs each request, tries the
 * planned refusals, checks range and kind, and fills the buffer with bytes computed from the LBA
 * or planted by Put. Because content depends on the LBA alone, a test can rebuild the expected
 * bytes with FakeSectors.
 */
#include "fake_disc.h"

#include <cmath>
#include <cstring>

namespace {

void PutEntry(DiscTocImage* toc, int i, uint8_t number, bool data, int32_t lba) {
  toc->TrackData[i].AdrControl = data ? 0x14 : 0x10;
  toc->TrackData[i].TrackNumber = number;
  SetEntryLba(toc, i, lba);
}

}  // namespace

void FakeDisc::Set(unsigned firstTrack, const std::vector<FakeTrack>& tracks, int32_t leadOut) {
  // The tracks must not be empty, since the lead-out entry copies its kind from the last one.
  // BeforeRead is left in place.
  toc_ = DiscTocImage{};
  toc_.FirstTrack = static_cast<uint8_t>(firstTrack);
  toc_.LastTrack = static_cast<uint8_t>(firstTrack + tracks.size() - 1);
  for (size_t k = 0; k < tracks.size(); ++k) {
    PutEntry(&toc_, static_cast<int>(k), static_cast<uint8_t>(firstTrack + k), tracks[k].data, tracks[k].lba);
  }
  PutEntry(&toc_, static_cast<int>(tracks.size()), 0xAA, tracks.back().data, leadOut);
  // The length counts the two track-number bytes and 8 per entry, lead-out included: three tracks
  // give 2 + 8 * 4 = 34.
  toc_.Length[1] = static_cast<uint8_t>(2 + 8 * (tracks.size() + 1));
  tracks_ = tracks;
  end_ = leadOut;
  refusals_.clear();
  reads_.clear();
  put_.clear();
}

void FakeDisc::Put(int32_t lba, const std::string& userData) { put_[lba] = userData; }

std::string FakeDisc::UserData(int32_t lba) const {
  auto found = put_.find(lba);
  return found != put_.end() ? found->second : FakeSector(lba, true);
}

std::string VolumeDescriptor(uint32_t volumeSpaceSize, uint32_t bigEndianSize) {
  std::string bytes(2048, '\0');
  bytes[0] = 1;
  bytes.replace(1, 5, "CD001");
  bytes[6] = 1;
  const uint32_t be = bigEndianSize != 0 ? bigEndianSize : volumeSpaceSize;
  for (int k = 0; k < 4; ++k) {
    bytes[80 + k] = static_cast<char>(volumeSpaceSize >> (8 * k));
    bytes[87 - k] = static_cast<char>(be >> (8 * k));
  }
  return bytes;
}

void FakeDisc::Refuse(int32_t first, int32_t last, uint8_t key, uint8_t asc, uint8_t ascq) {
  refusals_.push_back({first, last, key, asc, ascq});
}

bool FakeDisc::ReadSector(int32_t lba, SectorForm form, unsigned char* sector, RequestOutcome* outcome) {
  reads_.push_back({lba, form});
  if (BeforeRead) {
    BeforeRead(reads_.size());
  }
  // Planned refusals come before the range and kind checks, so their sense wins even for an LBA
  // outside the disc.
  for (const Refusal& r : refusals_) {
    if (lba >= r.first && lba <= r.last) {
      *outcome = RefusedOutcome(r.key, r.asc, r.ascq);
      return false;
    }
  }
  if (tracks_.empty() || lba < tracks_.front().lba || lba >= end_) {
    *outcome = RefusedOutcome(0x05, 0x21, 0x00);
    return false;
  }
  bool data = tracks_.front().data;
  // The last track starting at or before lba decides, so tracks must be in ascending order: with
  // starts 0 and 100, LBA 150 takes the second's kind.
  for (const FakeTrack& track : tracks_) {
    if (track.lba <= lba) {
      data = track.data;
    }
  }
  // A disc of Mode 1 data: no sector is XA.
  const bool xa = form == SectorForm::Form1Data || form == SectorForm::RawMode2Data;
  if (data != (form != SectorForm::Audio) || xa) {
    *outcome = RefusedOutcome(0x05, 0x64, 0x00);
    return false;
  }
  std::string bytes = form == SectorForm::UserData ? UserData(lba) : FakeSector(lba, false);
  std::memcpy(sector, bytes.data(), bytes.size());
  *outcome = CompletedOutcome();
  return true;
}

std::string FakeSector(int32_t lba, bool dataForm) {
  std::string bytes;
  if (dataForm) {
    bytes.resize(2048);
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>((static_cast<uint32_t>(lba) * 131u + i * 7u + (i >> 8)) & 0xFF);
    }
    // The pattern above repeats every 256 LBAs; the LBA in the first four bytes keeps such sectors
    // distinct.
    std::memcpy(&bytes[0], &lba, sizeof lba);
    return bytes;
  }
  // 588 stereo samples, continuous across sectors and never repeating, so
  // a decoded copy matches at one delay only: a rising tone on the left, a
  // 1102.5 Hz tone swelling and fading at a lower level on the right.
  bytes.resize(2352);
  for (int n = 0; n < 588; ++n) {
    // A sector lasts 588 / 44100 = 1/75 s, so LBA 75 starts at t = 1, where the left tone has
    // risen from 300 to 400 Hz.
    double t = (static_cast<double>(lba) * 588 + n) / 44100.0;
    double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t);
    int16_t left = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * (300 * t + 50 * t * t))));
    int16_t right = static_cast<int16_t>(std::lround(6000 * swell * std::sin(2 * M_PI * 1102.5 * t + 1)));
    uint16_t l = static_cast<uint16_t>(left), r = static_cast<uint16_t>(right);
    bytes[4 * n] = static_cast<char>(l & 0xFF);
    bytes[4 * n + 1] = static_cast<char>(l >> 8);
    bytes[4 * n + 2] = static_cast<char>(r & 0xFF);
    bytes[4 * n + 3] = static_cast<char>(r >> 8);
  }
  return bytes;
}

std::string FakeSectors(int32_t start, int32_t end, bool dataForm) {
  std::string bytes;
  for (int32_t lba = start; lba < end; ++lba) {
    bytes += FakeSector(lba, dataForm);
  }
  return bytes;
}
