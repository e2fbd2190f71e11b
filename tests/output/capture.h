// Console bytes of one call, both streams.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct Console {
  std::string out;
  std::string err;
};

// The call's own return value is dropped, so tests store it through a captured reference.
template <typename F>
Console Capture(F call) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call();
  Console console;
  console.err = testing::internal::GetCapturedStderr();
  console.out = testing::internal::GetCapturedStdout();
  return console;
}

// "done!" and 30 spaces fill the 35 columns backed over, so nothing of the last display stays
// visible.
inline std::string Closing() { return std::string(35, '\b') + "done!" + std::string(30, ' ') + "\r\n"; }
inline std::string Update(const char* display) { return std::string(35, '\b') + display; }
