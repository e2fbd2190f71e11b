#include "run_lock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "case_folding.h"

namespace {

// FNV-1a over the bytes of c in UTF-8, or the byte itself for one that was
// no part of UTF-8.
uint64_t HashCodePoint(uint64_t hash, uint32_t c) {
  unsigned char bytes[4];
  int count = 0;
  if (c >= 0x110000) {
    bytes[count++] = static_cast<unsigned char>(c - 0x110000);
  } else if (c < 0x80) {
    bytes[count++] = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    bytes[count++] = static_cast<unsigned char>(0xC0 | (c >> 6));
    bytes[count++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[count++] = static_cast<unsigned char>(0xE0 | (c >> 12));
    bytes[count++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[count++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    bytes[count++] = static_cast<unsigned char>(0xF0 | (c >> 18));
    bytes[count++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    bytes[count++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[count++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  for (int k = 0; k < count; ++k) {
    hash = (hash ^ bytes[k]) * 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string RunLockName(const char* prefix) {
  // The folder part stays as it is; only the name is hashed, folded, so
  // that the same name on both systems gives the same lock (and an ASCII
  // name the one it always had).
  const char* name = prefix;
  for (const char* c = prefix; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\' || *c == ':') {
      name = c + 1;
    }
  }
  uint64_t hash = 14695981039346656037ull;
  for (char32_t c : NameCodePoints(name)) {
    hash = HashCodePoint(hash, FoldCase(static_cast<uint32_t>(c)));
  }
  char tail[48];
  std::snprintf(tail, sizeof tail, ".morvane-%016llx.lock", static_cast<unsigned long long>(hash));
  return std::string(prefix, static_cast<size_t>(name - prefix)) + tail;
}
