// Preloaded (LD_PRELOAD) into a program to make one call of libmp3lame's
// encoder fail, as an encoder out of memory does: the third call of the
// process, which falls early in the first audio track's segments. Every
// other call is libmp3lame's own.
#include <dlfcn.h>

#include <atomic>

namespace {
std::atomic<int> calls{0};
}

extern "C" __attribute__((visibility("default"))) int lame_encode_buffer_interleaved(void* flags, short* pcm,
                                                                                     int samples, unsigned char* mp3,
                                                                                     int size) {
  using Encode = int (*)(void*, short*, int, unsigned char*, int);
  // The module is loaded on its own (RTLD_LOCAL), so libmp3lame is not in
  // the global scope that RTLD_NEXT searches: ask the library itself.
  static const Encode real = reinterpret_cast<Encode>(
      dlsym(dlopen("libmp3lame.so.0", RTLD_NOW | RTLD_NOLOAD), "lame_encode_buffer_interleaved"));
  if (++calls == 3) {
    return -3;  // libmp3lame's "internal error"
  }
  return real(flags, pcm, samples, mp3, size);
}
