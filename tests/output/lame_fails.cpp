// Preloaded (LD_PRELOAD) into a program to make libmp3lame fail on chosen
// samples: any call given 16 stereo samples in a row of 0x1234, 0x4321 (a
// pair no music holds for that long) fails as an encoder that gives up
// does, so that a test decides by a disc's content which track's encoding
// fails, whatever the threads and their timing.
#include <dlfcn.h>

#include <cstdint>

namespace {

bool HasMarker(const short* pcm, int pairs) {
  int run = 0;
  for (int i = 0; i < pairs; ++i) {
    run =
        (static_cast<uint16_t>(pcm[2 * i]) == 0x1234 && static_cast<uint16_t>(pcm[2 * i + 1]) == 0x4321) ? run + 1 : 0;
    if (run == 16) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int lame_encode_buffer_interleaved(void* flags, short* pcm, int pairs,
                                                                                     unsigned char* mp3, int size) {
  using Encode = int (*)(void*, short*, int, unsigned char*, int);
  // The library came with the encoder module, loaded on its own: not in
  // the global scope that RTLD_NEXT searches.
  static const Encode real = reinterpret_cast<Encode>(
      dlsym(dlopen("libmp3lame.so.0", RTLD_LAZY | RTLD_NOLOAD), "lame_encode_buffer_interleaved"));
  if (HasMarker(pcm, pairs)) {
    return -3;
  }
  return real(flags, pcm, pairs, mp3, size);
}
