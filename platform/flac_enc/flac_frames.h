// The bytes of a FLAC stream that flac_enc writes itself: a frame moved to
// another place in the stream, and the STREAMINFO block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flac_enc {

// The frame of a fixed-block-size stream in frame, its number made
// frameNumber, its header's CRC-8 and the frame's CRC-16 written for it.
// Returns false (out untouched) when frame is no whole frame of that kind.
bool RenumberFrame(const uint8_t* frame, size_t bytes, uint32_t frameNumber, std::vector<uint8_t>* out);

// The frame number in the header of frame, or -1 when it has none.
int64_t FrameNumber(const uint8_t* frame, size_t bytes);

uint8_t Crc8(const uint8_t* bytes, size_t count);
uint16_t Crc16(const uint8_t* bytes, size_t count);

struct StreamInfo {
  uint32_t blockSize = 4096;
  uint32_t minFrameBytes = 0;  // 0: not known
  uint32_t maxFrameBytes = 0;
  uint32_t sampleRate = 44100;
  unsigned channels = 2;
  unsigned bitsPerSample = 16;
  uint64_t totalSamples = 0;  // per channel; 0: not known
  uint8_t md5[16] = {};       // all 0: not known
};

constexpr size_t kStreamInfoBytes = 34;
// "fLaC", the block's header and STREAMINFO: where the stream's frames begin.
constexpr size_t kStreamHeaderBytes = 4 + 4 + kStreamInfoBytes;
// Where STREAMINFO's own bytes lie in the file.
constexpr size_t kStreamInfoOffset = 8;

// STREAMINFO's 34 bytes.
std::vector<uint8_t> StreamInfoBytes(const StreamInfo& info);
// "fLaC" and STREAMINFO as the only, last, metadata block.
std::vector<uint8_t> StreamHeader(const StreamInfo& info);

}  // namespace flac_enc
