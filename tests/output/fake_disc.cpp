/*
 * Answers the track dumpers' sector reads from memory, with contents computed from the LBA so that
 * a test can work out the expected bytes for itself. SetFakeDisc comes first: it fills the global
 * DiscToc, keeps the layout and drops earlier refusals and logged reads. RefuseSectors then adds
 * bad ranges, and ReadSector checks these, the disc's bounds and the sector's kind before it
 * copies out FakeSector's bytes.
 */
#include "fake_disc.h"

#include "disc/aspi.h"
#include "disc/disc_toc.h"

#include <cmath>
#include <cstring>

namespace {

std::vector<FakeRead> reads;
std::vector<FakeTrack> disc;
int32_t discEnd = 0;

struct Refusal {
  int32_t first, last;
  uint8_t key, asc, ascq;
};
std::vector<Refusal> refusals;

void PutEntry(int i, uint8_t number, bool data, int32_t lba) {
  // The high nibble is ADR 1; bit 0x04 of the low one marks a data track.
  DiscToc.TrackData[i].AdrControl = data ? 0x14 : 0x10;
  DiscToc.TrackData[i].TrackNumber = number;
  SetEntryLba(i, lba);
}

int Refuse(RequestOutcome* outcome, uint8_t key, uint8_t asc, uint8_t ascq) {
  if (outcome != nullptr) {
    *outcome = RequestOutcome();
    outcome->sent = true;
    outcome->status = SS_ERR;
    outcome->targetStatus = 0x02;
    // Fixed-format sense: byte 7 counts the 10 bytes that follow it, 18 in all, which takes in the
    // ASC and ASCQ.
    outcome->sense[0] = 0x70;
    outcome->sense[2] = key;
    outcome->sense[7] = 10;
    outcome->sense[12] = asc;
    outcome->sense[13] = ascq;
  }
  return SS_ERR;
}

}  // namespace

// tracks must not be empty, as the lead-out copies the last one's kind.
void SetFakeDisc(unsigned firstTrack, const std::vector<FakeTrack>& tracks, int32_t leadOut) {
  std::memset(&DiscToc, 0, sizeof DiscToc);
  DiscToc.FirstTrack = static_cast<uint8_t>(firstTrack);
  DiscToc.LastTrack = static_cast<uint8_t>(firstTrack + tracks.size() - 1);
  for (size_t k = 0; k < tracks.size(); ++k) {
    PutEntry(static_cast<int>(k), static_cast<uint8_t>(firstTrack + k), tracks[k].data, tracks[k].lba);
  }
  PutEntry(static_cast<int>(tracks.size()), 0xAA, tracks.back().data, leadOut);
  // The length leaves out its own two bytes: 2 for the track numbers and 8 per entry, so two
  // tracks and the lead-out give 26.
  DiscToc.Length[1] = static_cast<uint8_t>(2 + 8 * (tracks.size() + 1));
  disc = tracks;
  discEnd = leadOut;
  refusals.clear();
  reads.clear();
}

void RefuseSectors(int32_t first, int32_t last, uint8_t key, uint8_t asc, uint8_t ascq) {
  refusals.push_back({first, last, key, asc, ascq});
}

const std::vector<FakeRead>& FakeReads() { return reads; }

std::string FakeSector(int32_t lba, bool dataForm) {
  std::string bytes;
  if (dataForm) {
    bytes.resize(2048);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // i >> 8 keeps the pattern from repeating every 256 bytes: at LBA 0, byte 4 is 28 but byte
      // 260 is 29.
      bytes[i] = static_cast<char>((static_cast<uint32_t>(lba) * 131u + i * 7u + (i >> 8)) & 0xFF);
    }
    std::memcpy(&bytes[0], &lba, sizeof lba);
    return bytes;
  }
  // 588 stereo samples, continuous across sectors and never repeating, so
  // a decoded copy matches at one delay only: a rising tone on the left, a
  // 1102.5 Hz tone swelling and fading at a lower level on the right.
  bytes.resize(2352);
  for (int n = 0; n < 588; ++n) {
    double t = (static_cast<double>(lba) * 588 + n) / 44100.0;
    double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t);
    // The pitch is 300 + 100t Hz: LBA 1000 starts at t = 13.33 s, near 1633 Hz.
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

int ReadSector(void* buffer, int32_t lba, int32_t dataForm, RequestOutcome* outcome) {
  // Logged before the checks, so refused reads are listed too.
  reads.push_back({lba, dataForm});
  for (const Refusal& r : refusals) {
    if (lba >= r.first && lba <= r.last) {
      return Refuse(outcome, r.key, r.asc, r.ascq);
    }
  }
  if (disc.empty() || lba < disc.front().lba || lba >= discEnd) {
    return Refuse(outcome, 0x05, 0x21, 0x00);
  }
  // The last track starting at or before lba wins, which needs the tracks in ascending order.
  bool data = disc.front().data;
  for (const FakeTrack& track : disc) {
    if (track.lba <= lba) {
      data = track.data;
    }
  }
  if (data != (dataForm != 0)) {
    return Refuse(outcome, 0x05, 0x64, 0x00);
  }
  std::string sector = FakeSector(lba, dataForm != 0);
  std::memcpy(buffer, sector.data(), sector.size());
  if (outcome != nullptr) {
    *outcome = RequestOutcome();
    outcome->sent = true;
    outcome->status = SS_COMP;
  }
  return SS_COMP;
}
