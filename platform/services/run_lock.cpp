#include "run_lock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

std::string RunLockName(const char* prefix) {
  // The folder part stays as it is; only the name is hashed (FNV-1a).
  const char* name = prefix;
  for (const char* c = prefix; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\' || *c == ':') {
      name = c + 1;
    }
  }
  uint64_t hash = 14695981039346656037ull;
  for (const char* c = name; *c != '\0'; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (byte >= 'A' && byte <= 'Z') {
      byte = static_cast<unsigned char>(byte - 'A' + 'a');
    }
    hash = (hash ^ byte) * 1099511628211ull;
  }
  char tail[48];
  std::snprintf(tail, sizeof tail, ".morvane-%016llx.lock", static_cast<unsigned long long>(hash));
  return std::string(prefix, static_cast<size_t>(name - prefix)) + tail;
}
