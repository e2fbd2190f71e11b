// The settings of one run, read from the command line.
#pragma once

#include <cstdint>

struct RunOptions {
  bool DumpCue = false;
  bool DumpData = false;
  bool DumpAudio = false;
  bool Mono = false;
  int32_t Quality = 1;  // 0 low, 1 normal, 2 high
  int32_t BitrateKbps = 128;
  int32_t ResampleHz = 44100;
  const char* Prefix = nullptr;  // tail of an argument; nullptr when none was given
};

// Turned on by -alt; ReadToc reads it to take the device-control way.
extern bool UseAlternateMethod;

// The plan line and the file names are built in buffers of this size, so a
// prefix longer than kMaxPrefixLength is refused.
constexpr unsigned kNameBufferSize = 3000;
constexpr unsigned kMaxPrefixLength = 2954;

// Reads the arguments, settles the options and tests their ranges.
// -1: the run goes on with options; 1: the run ends with exit status 1,
// its message (usage text, version line, prefix refusal) already printed.
int ReadCommandLine(int argc, char* argv[], RunOptions* options);

// The plan line and, when audio is wanted, the MP3 settings line.
void PrintPlan(const RunOptions& options);
