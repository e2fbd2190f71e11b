// The AccurateRip checksums of one audio track, v1 and v2, as the database
// at accuraterip.com keeps them for every pressing it has seen.
//
// Each stereo sample pair, read as one little-endian 32-bit word, is
// multiplied by its 1-based position in the track. v1 is the sum of the
// low 32 bits of the products, v2 the sum of their low and high 32 bits,
// both modulo 2^32. The disc's first track leaves out its first
// 5 x 588 - 2 pairs (it counts from position 2939) and its last track its
// last 5 x 588 pairs, where drives with different offsets cannot agree.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSamplesPerSector = 588;
constexpr uint32_t kAccurateRipFirstCounted = 5 * kSamplesPerSector - 1;
constexpr uint32_t kAccurateRipSectorsLeftAtEnd = 5;

struct AccurateRipSum {
  bool FirstTrack = false;  // the disc's first track: its opening pairs left out
  bool LastTrack = false;   // the disc's last audio track: its closing pairs left out
  uint32_t Pairs = 0;       // sample pairs taken so far
  uint32_t V1 = 0;
  uint32_t V2 = 0;
  // What each of the last five sectors taken added to V1 and V2, the
  // latest at (Latest), so that a last track can take them back out once
  // its end is known.
  uint32_t RecentV1[kAccurateRipSectorsLeftAtEnd] = {};
  uint32_t RecentV2[kAccurateRipSectorsLeftAtEnd] = {};
  unsigned Latest = 0;
};

// Takes one sector of audio (2352 bytes: 588 pairs of two little-endian
// 16-bit samples, left first) as the next of the track.
void AccurateRipAddSector(AccurateRipSum* sum, const uint8_t* sector);

struct AccurateRipResult {
  uint32_t V1;
  uint32_t V2;
};

// The track's checksums over the sectors taken. For a last track, the last
// five sectors taken are the ones left out.
AccurateRipResult AccurateRipFinish(const AccurateRipSum& sum);
