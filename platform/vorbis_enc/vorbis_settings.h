// What a BE_CONFIG record asks libvorbis for, and the one way its encoder
// is set up over it.
#pragma once

#include "encoder_api/be_config.h"

#include <vorbis/codec.h>

#include <cstdint>
#include <string>

namespace vorbis_enc {

struct VorbisSettings {
  uint32_t inputHz = 44100;
  uint32_t outputHz = 44100;
  bool mono = false;
  float quality = 0.4f;    // libvorbis's -0.1 to 1, when no bitrate is asked for
  uint32_t askedKbps = 0;  // the nominal bitrate asked for; 0: none, the quality holds
  uint32_t kbps = 0;       // the nominal bitrate written: the nearest to askedKbps that libvorbis accepts
};

// The settings of config, a bitrate moved to the nearest one libvorbis
// accepts for the rate and channels. Returns kBeSuccess, or kBeBadConfig /
// kBeBadParameter for a record the module refuses (not LHV1, too short, an
// unknown mode, no input rate, or a rate and channels for which libvorbis
// has no bitrate at all).
uint32_t SettingsFromConfig(const BE_CONFIG& config, VorbisSettings* settings);

// *info set up for settings (vorbis_info_init already called): 0, or
// libvorbis's refusal.
int SetUpEncoder(const VorbisSettings& settings, vorbis_info* info);

// The line that tells the bitrate written where it differs from the one
// asked for, such as "vorbis_enc: writing 45 kbit/s, not the 32 asked
// for\n"; empty when it writes what was asked or no bitrate was asked.
std::string SettingsChangedLine(const VorbisSettings& settings);

}  // namespace vorbis_enc
