/*
 * Gives finished FLAC frames new frame numbers and builds the header that opens a FLAC file.
 * ParseHeader finds where a frame's number sits and how long it is; FrameNumber returns that
 * number, and RenumberFrame swaps in another and computes both checksums again, leaving the coded
 * audio as it was. Separately, StreamInfoBytes lays out the STREAMINFO fields and StreamHeader
 * puts the file's opening bytes before them.
 */
#include "flac_frames.h"

namespace flac_enc {

namespace {

// Bytes of the coded number whose first byte is first, or 0 if none is.
size_t CodedLength(uint8_t first) {
  if (first < 0x80) {
    return 1;
  }
  for (size_t length = 2; length <= 7; ++length) {
    const uint8_t mask = static_cast<uint8_t>(0xFF << (7 - length));  // length ones, then a zero
    const uint8_t ones = static_cast<uint8_t>(0xFF << (8 - length));
    if ((first & mask) == ones) {
      return length;
    }
  }
  return 0;
}

void PutCoded(uint64_t value, std::vector<uint8_t>* out) {
  if (value < 0x80) {
    out->push_back(static_cast<uint8_t>(value));
    return;
  }
  size_t length = 2;
  // A form of 2 to 6 bytes holds 5 * length + 1 bits, so 300, below 2048, takes two: 0xC0 | 4 is
  // C4, then 0x80 | 44 is AC.
  while (length < 7 && value >= (uint64_t{1} << (5 * length + 1))) {
    ++length;
  }
  const size_t tail = length - 1;
  const uint8_t lead = length == 7 ? 0xFE : static_cast<uint8_t>(0xFF << (8 - length));
  out->push_back(static_cast<uint8_t>(lead | (value >> (6 * tail))));
  for (size_t k = tail; k-- > 0;) {
    out->push_back(static_cast<uint8_t>(0x80 | ((value >> (6 * k)) & 0x3F)));
  }
}

struct Header {
  size_t numberAt = 4;
  size_t numberLength = 0;
  size_t extra = 0;  // block size and rate bytes after the number
  uint64_t number = 0;
};

bool ParseHeader(const uint8_t* frame, size_t bytes, Header* header) {
  // Sync, a reserved 0, fixed block size.
  if (bytes < 8 || frame[0] != 0xFF || frame[1] != 0xF8) {
    return false;
  }
  header->numberLength = CodedLength(frame[4]);
  // With a fixed block size the number counts frames and has at most 31 bits, which fit in six
  // bytes; the seven-byte form belongs to sample numbers.
  if (header->numberLength == 0 || header->numberLength == 7) {
    return false;
  }
  const unsigned blockCode = frame[2] >> 4;
  const unsigned rateCode = frame[2] & 0x0F;
  header->extra = (blockCode == 6   ? 1
                   : blockCode == 7 ? 2
                                    : 0) +
                  (rateCode == 12                     ? 1
                   : rateCode >= 13 && rateCode <= 14 ? 2
                                                      : 0);
  // The 1 is the CRC-8 and the 2 the CRC-16, so a frame that passes can be cut at these places
  // without running past its end.
  if (4 + header->numberLength + header->extra + 1 + 2 > bytes) {
    return false;
  }
  // The mask keeps the first byte's value bits: C4 AC gives 4, then 4 << 6 | 44, which is 300.
  uint64_t value = header->numberLength == 1 ? frame[4] : frame[4] & (0x3F >> (header->numberLength - 1));
  for (size_t k = 1; k < header->numberLength; ++k) {
    if ((frame[4 + k] & 0xC0) != 0x80) {
      return false;
    }
    value = value << 6 | (frame[4 + k] & 0x3F);
  }
  header->number = value;
  return true;
}

}  // namespace

uint8_t Crc8(const uint8_t* bytes, size_t count) {
  uint8_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
  }
  return crc;
}

uint16_t Crc16(const uint8_t* bytes, size_t count) {
  static const auto table = [] {
    struct Table {
      uint16_t entry[256];
    } t{};
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t crc = static_cast<uint16_t>(i << 8);
      for (int bit = 0; bit < 8; ++bit) {
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
      }
      t.entry[i] = crc;
    }
    return t;
  }();
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    // The table holds the effect of eight single-bit steps for each top byte, so one lookup takes
    // in a whole input byte.
    crc = static_cast<uint16_t>((crc << 8) ^ table.entry[(crc >> 8) ^ bytes[i]]);
  }
  return crc;
}

int64_t FrameNumber(const uint8_t* frame, size_t bytes) {
  Header header;
  return ParseHeader(frame, bytes, &header) ? static_cast<int64_t>(header.number) : -1;
}

// Appends to out, which may already hold earlier frames, and leaves it untouched on false. The
// frame's length can change: going from number 5 to 300 adds a byte. frame must not point into
// out, whose growth can move its bytes.
bool RenumberFrame(const uint8_t* frame, size_t bytes, uint32_t frameNumber, std::vector<uint8_t>* out) {
  Header header;
  if (!ParseHeader(frame, bytes, &header)) {
    return false;
  }
  const size_t oldHeaderEnd = 4 + header.numberLength + header.extra;  // the CRC-8 follows
  const size_t start = out->size();
  out->insert(out->end(), frame, frame + 4);
  PutCoded(frameNumber, out);
  out->insert(out->end(), frame + 4 + header.numberLength, frame + oldHeaderEnd);
  out->push_back(Crc8(out->data() + start, out->size() - start));
  // Skips the old CRC-8 and drops the old CRC-16. The header fills whole bytes at either length,
  // so the audio bits are copied without shifting.
  out->insert(out->end(), frame + oldHeaderEnd + 1, frame + bytes - 2);
  // Computed last, since it covers the new header and its CRC-8 too.
  const uint16_t crc = Crc16(out->data() + start, out->size() - start);
  out->push_back(static_cast<uint8_t>(crc >> 8));
  out->push_back(static_cast<uint8_t>(crc));
  return true;
}

std::vector<uint8_t> StreamInfoBytes(const StreamInfo& info) {
  std::vector<uint8_t> b(kStreamInfoBytes, 0);
  // The smallest and largest block size are written alike, which marks a stream of fixed block
  // size.
  b[0] = static_cast<uint8_t>(info.blockSize >> 8);
  b[1] = static_cast<uint8_t>(info.blockSize);
  b[2] = static_cast<uint8_t>(info.blockSize >> 8);
  b[3] = static_cast<uint8_t>(info.blockSize);
  b[4] = static_cast<uint8_t>(info.minFrameBytes >> 16);
  b[5] = static_cast<uint8_t>(info.minFrameBytes >> 8);
  b[6] = static_cast<uint8_t>(info.minFrameBytes);
  b[7] = static_cast<uint8_t>(info.maxFrameBytes >> 16);
  b[8] = static_cast<uint8_t>(info.maxFrameBytes >> 8);
  b[9] = static_cast<uint8_t>(info.maxFrameBytes);
  // 20 bits of rate, 3 of channels less one, 5 of bits less one, 36 of samples.
  const uint64_t packed = (static_cast<uint64_t>(info.sampleRate & 0xFFFFF) << 44) |
                          (static_cast<uint64_t>((info.channels - 1) & 7) << 41) |
                          (static_cast<uint64_t>((info.bitsPerSample - 1) & 31) << 36) |
                          (info.totalSamples & 0xFFFFFFFFFULL);
  // Highest byte first: 44100 Hz, two channels and 16 bits give 0A C4 42 F0, with the top four
  // bits of the sample total in that last byte's low half.
  for (int k = 0; k < 8; ++k) {
    b[10 + k] = static_cast<uint8_t>(packed >> (56 - 8 * k));
  }
  for (int k = 0; k < 16; ++k) {
    b[18 + k] = info.md5[k];
  }
  return b;
}

std::vector<uint8_t> StreamHeader(const StreamInfo& info) {
  // 0x80 is the last-metadata-block flag with type 0, STREAMINFO, so audio frames must follow
  // directly; the next three bytes are the block's length.
  std::vector<uint8_t> out = {'f', 'L', 'a', 'C', 0x80, 0, 0, static_cast<uint8_t>(kStreamInfoBytes)};
  std::vector<uint8_t> block = StreamInfoBytes(info);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

}  // namespace flac_enc
