// SHA-1 (FIPS 180-4), the digest redump.org lists for each track of a disc.
// Written here rather than taken from a crypto library: the program needs
// nothing else from one, and it is a page of code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha1 {
  uint32_t State[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  uint64_t Length = 0;  // bytes taken so far
  uint8_t Block[64] = {};
  size_t Used = 0;  // bytes of Block that wait for the rest of their block
};

// Takes length more bytes at data into the digest.
void Sha1Update(Sha1* sha, const void* data, size_t length);

// The digest of everything taken, in 40 lowercase hexadecimal digits. sha
// itself is left as it was, so the digest can be asked for again.
std::string Sha1Hex(const Sha1& sha);
