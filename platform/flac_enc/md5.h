// MD5 (RFC 1321), for the signature that STREAMINFO carries of the
// stream's samples; libFLAC keeps its own to itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flac_enc {

class Md5 {
 public:
  Md5();
  void Update(const uint8_t* bytes, size_t count);
  // The digest of everything given; the object is spent.
  void Final(uint8_t digest[16]);

 private:
  void Block(const uint8_t* block);

  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes given
  uint8_t pending_[64];
  size_t fill_ = 0;
};

}  // namespace flac_enc
