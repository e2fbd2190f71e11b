// What the fault tests share: the console as a terminal shows it, MP3
// decoding, small discs, and a run that waits at the drive prompt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/run_program.h"

// The console as a terminal leaves it: backspaces step back and are written
// over, trailing blanks dropped, lines ended by "\n"; the clock and
// percentage fields of the progress line become "#".
std::string Screen(const std::string& console);

// Decoded MP3: interleaved 16-bit samples as a real decoder gives them.
struct Decoded {
  bool ok = false;
  long rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
  size_t Frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};
Decoded DecodeMp3(const std::string& path);

// Best normalised correlation of the left channel of decoded with that of
// the 16-bit stereo PCM bytes reference, over the encoder's possible delay.
double Likeness(const Decoded& decoded, const std::string& reference);

// The sample disc's files (build/sample/...).
std::string SamplePath(const std::string& name);

// A copy of the sample cue sheet in dir with extra lines before its first
// line; its .bin is linked (or copied when copyBin) beside it.
std::string SampleSheet(const std::string& dir, const std::string& extraLines, bool copyBin = false);

// A quick disc in dir: track 1 data (20 sectors), track 2 audio (150
// sectors of a tone). Returns the cue sheet's path.
std::string TinyDisc(const std::string& dir);
extern const int kTinyDataSectors;

// Runs build/morvane in workDir with two drives, waits for the drive
// prompt, calls atPrompt, then types typed. Standard error is returned too.
RunResult RunThroughPrompt(const std::vector<std::string>& args, const std::string& drives, const std::string& workDir,
                           const std::function<void()>& atPrompt, const std::string& typed);
