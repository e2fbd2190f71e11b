// Read before every C++ file of the arm64 build (cmake/aarch64-linux-gnu.cmake).
#pragma once
#define __builtin_ia32_pause() __asm__ __volatile__("yield")
