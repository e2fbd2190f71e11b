// What a BE_CONFIG record asks libmp3lame for, and the one way an encoder
// is opened over it, so that every instance of one stream (the segments'
// too) is set up alike.
#pragma once

#include "encoder_api/be_config.h"

#include <lame/lame.h>

#include <cstdint>
#include <string>

namespace lame_enc {

struct LameSettings {
  int inputHz = 44100;
  int outputHz = 44100;  // already one that MPEG audio has
  int kbps = 128;        // already one that outputHz's MPEG version has
  MPEG_mode mode = JOINT_STEREO;
  int quality = 5;  // libmp3lame's 0 (best) to 9
  bool noReservoir = true;
  bool crc = false;
  bool copyright = false;
  bool original = false;
  bool privateBit = false;
  bool strictIso = false;
  int emphasis = 0;
  bool tag = false;  // room for the VBR/Info frame first
};

// The settings of config, rates moved to the nearest ones MPEG audio can
// carry. Returns kBeSuccess, or kBeBadConfig / kBeBadParameter for a record
// the module refuses (not LHV1, too short, an unknown mode, VBR, no input
// rate).
uint32_t SettingsFromConfig(const BE_CONFIG& config, LameSettings* settings);

// A fresh encoder over settings, its parameters initialised; nullptr when
// libmp3lame refuses them. Safe to call from any thread while other
// encoders run: lame_init_params fills libmp3lame's tables of powers, which
// all its encoders share, but always with the same values, so an encoder
// reading them meanwhile reads what it would have read anyway.
lame_t OpenLame(const LameSettings& settings);

// The line that tells what an opened encoder writes where it differs from
// what config asked for (its bitrate, its output rate), such as "lame_enc:
// writing 128 kbit/s, not the 144 asked for\n"; empty when it writes what
// was asked.
std::string SettingsChangedLine(const BE_CONFIG& config, lame_t opened);

// Samples of each channel in one MPEG frame at outputHz: 1152 for MPEG-1
// (32 kHz and up), 576 below.
inline int FrameSamples(int outputHz) { return outputHz >= 32000 ? 1152 : 576; }

}  // namespace lame_enc
