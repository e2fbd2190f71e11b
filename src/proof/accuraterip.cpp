#include "proof/accuraterip.h"

void AccurateRipAddSector(AccurateRipSum* sum, const uint8_t* sector) {
  uint32_t v1 = 0;
  uint32_t v2 = 0;
  for (uint32_t i = 0; i < kSamplesPerSector; ++i, sector += 4) {
    uint32_t position = sum->Pairs + i + 1;
    if (sum->FirstTrack && position < kAccurateRipFirstCounted) {
      continue;
    }
    uint32_t pair = sector[0] | sector[1] << 8 | sector[2] << 16 | static_cast<uint32_t>(sector[3]) << 24;
    uint64_t product = static_cast<uint64_t>(pair) * position;
    v1 += static_cast<uint32_t>(product);
    v2 += static_cast<uint32_t>(product) + static_cast<uint32_t>(product >> 32);
  }
  sum->Pairs += kSamplesPerSector;
  sum->V1 += v1;
  sum->V2 += v2;
  sum->Latest = (sum->Latest + 1) % kAccurateRipSectorsLeftAtEnd;
  sum->RecentV1[sum->Latest] = v1;
  sum->RecentV2[sum->Latest] = v2;
}

AccurateRipResult AccurateRipFinish(const AccurateRipSum& sum) {
  AccurateRipResult result{sum.V1, sum.V2};
  if (sum.LastTrack) {
    // The sums are modulo 2^32 either way, so what a sector added comes back
    // out by subtraction; a track of fewer than five sectors counts nothing.
    for (unsigned i = 0; i < kAccurateRipSectorsLeftAtEnd; ++i) {
      result.V1 -= sum.RecentV1[i];
      result.V2 -= sum.RecentV2[i];
    }
  }
  return result;
}
