#include "fake_disc.h"

#include "disc/aspi.h"
#include "disc/disc_toc.h"

#include <cmath>
#include <cstring>

namespace {
std::vector<FakeRead> reads;
int32_t refuseAt = INT32_MAX;
}  // namespace

void SetFakeDisc(unsigned firstTrack, const std::vector<FakeTrack>& tracks, int32_t refuseFrom) {
  std::memset(&DiscToc, 0, sizeof DiscToc);
  DiscToc.FirstTrack = static_cast<uint8_t>(firstTrack);
  DiscToc.LastTrack = static_cast<uint8_t>(firstTrack + tracks.size() - 1);
  for (size_t k = 0; k < tracks.size(); ++k) {
    int i = static_cast<int>(firstTrack - 1 + k);
    DiscToc.TrackData[i].TrackNumber = static_cast<uint8_t>(i + 1);
    DiscToc.TrackData[i].AdrControl = tracks[k].data ? 0x14 : 0x10;
    SetEntryLba(i, tracks[k].lba);
  }
  refuseAt = refuseFrom;
  reads.clear();
}

const std::vector<FakeRead>& FakeReads() { return reads; }

std::string FakeSector(int32_t lba, bool dataForm) {
  std::string bytes;
  if (dataForm) {
    bytes.resize(2048);
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>((static_cast<uint32_t>(lba) * 131u + i * 7u + (i >> 8)) & 0xFF);
    }
    std::memcpy(&bytes[0], &lba, sizeof lba);
    return bytes;
  }
  // 588 stereo samples: 441 Hz on the left, 1102.5 Hz at a lower level on
  // the right, continuous across sectors.
  bytes.resize(2352);
  for (int n = 0; n < 588; ++n) {
    double t = (static_cast<double>(lba) * 588 + n) / 44100.0;
    int16_t left = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 441 * t)));
    int16_t right = static_cast<int16_t>(std::lround(6000 * std::sin(2 * M_PI * 1102.5 * t + 1)));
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

int ReadSector(void* buffer, int32_t lba, int32_t dataForm) {
  reads.push_back({lba, dataForm});
  if (lba >= refuseAt) {
    return 4;  // an ASPI error status
  }
  std::string sector = FakeSector(lba, dataForm != 0);
  std::memcpy(buffer, sector.data(), sector.size());
  return 1;
}
