/*
 * Computes SHA-1 over data that arrives in pieces of any size. Sha1Update compresses whole 64-byte
 * blocks straight from the caller's memory and keeps the remainder in Block; Sha1Hex pads a copy
 * and prints its state. Between calls Used stays below 64, which both functions rely on.
 */
#include "proof/sha1.h"

#include <cstring>

namespace {

uint32_t Rotate(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// The 80 rounds in four runs of 20, each with its own function and
// constant, and the message schedule kept to the 16 words in use: a whole
// disc's data track goes through this beside the copy.
void Compress(uint32_t state[5], const uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) {
    w[i] =
        static_cast<uint32_t>(block[4 * i]) << 24 | block[4 * i + 1] << 16 | block[4 * i + 2] << 8 | block[4 * i + 3];
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  auto word = [&w](int i) {
    if (i >= 16) {
      // Slot i & 15 still holds word i - 16 until this overwrites it, so the rounds must ask for
      // the words in rising order, once each.
      w[i & 15] = Rotate(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
    }
    return w[i & 15];
  };
  auto round = [&](uint32_t f, uint32_t k, uint32_t x) {
    uint32_t next = Rotate(a, 5) + f + e + k + x;
    e = d;
    d = c;
    c = Rotate(b, 30);
    b = a;
    a = next;
  };
  for (int i = 0; i < 20; ++i) {
    round((b & c) | (~b & d), 0x5A827999u, word(i));
  }
  for (int i = 20; i < 40; ++i) {
    round(b ^ c ^ d, 0x6ED9EBA1u, word(i));
  }
  for (int i = 40; i < 60; ++i) {
    round((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, word(i));
  }
  for (int i = 60; i < 80; ++i) {
    round(b ^ c ^ d, 0xCA62C1D6u, word(i));
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

void Sha1Update(Sha1* sha, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  sha->Length += length;
  if (sha->Used > 0) {
    // With 60 bytes waiting and 10 arriving, 4 complete the block and 6 go on below.
    size_t take = 64 - sha->Used < length ? 64 - sha->Used : length;
    std::memcpy(sha->Block + sha->Used, p, take);
    sha->Used += take;
    p += take;
    length -= take;
    if (sha->Used < 64) {
      return;
    }
    Compress(sha->State, sha->Block);
    sha->Used = 0;
  }
  for (; length >= 64; p += 64, length -= 64) {
    Compress(sha->State, p);
  }
  std::memcpy(sha->Block, p, length);
  sha->Used = length;
}

std::string Sha1Hex(const Sha1& sha) {
  Sha1 last = sha;
  // Taken from sha before the padding goes in, since Sha1Update counts the padding in last.Length
  // too.
  uint64_t bits = sha.Length * 8;
  uint8_t padding[72] = {0x80};
  // Leaves exactly 8 bytes for the length at the end of a block: 55 waiting bytes need 1 byte of
  // padding, while 56 need 64 and run into a second block. That longest case fills all 72 bytes of
  // padding.
  size_t padLength = (last.Used < 56 ? 56 : 120) - last.Used;
  for (int i = 0; i < 8; ++i) {
    padding[padLength + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  }
  Sha1Update(&last, padding, padLength + 8);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint32_t word : last.State) {
    for (int shift = 28; shift >= 0; shift -= 4) {
      hex += kDigits[(word >> shift) & 0xF];
    }
  }
  return hex;
}
