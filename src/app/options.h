// The settings of one run, read from the command line.
#pragma once

#include "output/audio_format.h"

#include <cstdint>

struct RunOptions {
  bool DumpCue = false;
  bool DumpData = false;
  bool DumpAudio = false;
  bool Mono = false;
  int32_t Quality = 1;  // 0 low, 1 normal, 2 high
  int32_t BitrateKbps = 128;
  bool BitrateGiven = false;  // -br was given (the other formats then ask for it)
  int32_t ResampleHz = 44100;
  const char* Prefix = nullptr;  // tail of an argument; nullptr when none was given
  // -speed: the read speed to set, in kB/s (N x 176.4, or 0xFFFF for the
  // drive's fastest); 0 leaves the drive's speed alone.
  uint16_t ReadSpeedKbps = 0;
  // -alt: the cue sheet alone, through the operating system's device
  // control instead of ASPI.
  bool UseAlternateMethod = false;
  bool Verify = false;        // -verify: every audio track read twice and compared
  int32_t OffsetSamples = 0;  // -offset: the drive's read offset correction
  // -raw: every track as the disc's whole 2352-byte sectors, PREFIXnn.bin,
  // in place of the ISO image and the MP3 files.
  bool Raw = false;
  AudioFormat Format = AudioFormat::Mp3;  // -ogg, -flac
};

// The version the version line and the log give.
constexpr const char* kProgramVersion = "1.0";

// -offset's bound: five sectors' worth of samples either way.
constexpr int32_t kLargestReadOffset = 5 * 588;

// -speed max, in the drive's terms.
constexpr uint16_t kFastestReadSpeed = 0xFFFF;

// The kB/s of N times a single-speed drive (75 sectors of 2352 bytes a
// second, 176.4 kB/s), rounded to the nearest as drives list their speeds:
// 4 gives 706, 48 gives 8467.
uint16_t SpeedKbps(int32_t times);

// The plan line and the file names are built in buffers of this size.
constexpr unsigned kNameBufferSize = 3000;

// A file name here holds at most 255 bytes (Linux's NAME_MAX, Windows'
// component limit), and every name made from the prefix must be one. The
// longest is an emulators' cue sheet while it is written,
// "PREFIX.mount.cue.part": 15 bytes after the prefix, beside "PREFIXnn.mp3"
// and its "PREFIXnn.mp3.part" while a track is not yet whole.
constexpr unsigned kMaxFileNameLength = 255;
constexpr unsigned kLongestNameAfterPrefix = sizeof ".mount.cue.part" - 1;
constexpr unsigned kMaxPrefixLength = kMaxFileNameLength - kLongestNameAfterPrefix;
static_assert(kMaxPrefixLength == 240, "the README and the manual page give this figure");

// Reads the arguments, settles the options and tests their ranges.
// true: the run goes on with options; false: the run ends with exit status
// 1, its message (usage text, version line, prefix refusal) already printed.
// Where the program has to guess, one line on standard error says what it
// made of the command line: before the usage text, the argument that is no
// option, the option that lacks its value or the value out of range; for a
// run that goes on with several prefix arguments, the one used.
bool ReadCommandLine(int argc, char* argv[], RunOptions* options);

// The plan line and, when audio is wanted, the MP3 settings line, and after
// it for Ogg Vorbis or FLAC the line of that format's settings; with -raw,
// in their place the line that says the tracks are copied raw.
void PrintPlan(const RunOptions& options);
