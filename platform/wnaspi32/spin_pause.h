// One step of a spin-wait: tells the processor that this thread is only
// waiting, so that it spends less power and leaves more of the core to the
// thread it waits for.
#pragma once

namespace wnaspi32 {

#if defined(__x86_64__) || defined(__i386__)
inline void SpinPause() { __builtin_ia32_pause(); }
#elif defined(__aarch64__)
inline void SpinPause() { asm volatile("yield"); }
#else
inline void SpinPause() {}
#endif

}  // namespace wnaspi32
