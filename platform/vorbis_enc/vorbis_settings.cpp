/*
 * Turns a BE_CONFIG record into checked settings, then sets libvorbis up from them: by quality
 * when kbps is 0, by a nominal bitrate otherwise. The bitrate is found by trial set-ups on
 * throwaway records, so that SetUpEncoder later asks for one that libvorbis has already accepted.
 */
#include "vorbis_settings.h"

#include <vorbis/vorbisenc.h>

#include <cstdio>

namespace vorbis_enc {

namespace {

float QualityFor(int32_t preset) {
  switch (preset) {
    case kBePresetLow:
      return 0.2f;
    case kBePresetHigh:
      return 0.6f;
    // Any other preset gets the normal quality, not a refusal.
    default:
      return 0.4f;
  }
}

bool Accepts(uint32_t hz, unsigned channels, uint32_t kbps) {
  vorbis_info info;
  vorbis_info_init(&info);
  // libvorbis counts in bit/s, hence the 1000; -1 leaves the largest and the smallest bitrate
  // open.
  const bool ok = vorbis_encode_setup_managed(&info, static_cast<long>(channels), static_cast<long>(hz), -1,
                                              static_cast<long>(kbps) * 1000, -1) == 0;
  vorbis_info_clear(&info);
  return ok;
}

// The nearest bitrate to kbps (in whole kbit/s) that libvorbis accepts, the
// lower of two equally near; 0 when it accepts none.
uint32_t NearestBitrate(uint32_t hz, unsigned channels, uint32_t kbps) {
  constexpr uint32_t kLargest = 1000;
  // Works outwards from kbps, below before above, which settles ties. For 32 at 44100 Hz stereo it
  // tries 32, 31, 33 and so on until step 13 reaches 45. The test of step against kbps keeps the
  // unsigned difference from wrapping.
  for (uint32_t step = 0; step <= kLargest; ++step) {
    if (step <= kbps && kbps - step >= 1 && Accepts(hz, channels, kbps - step)) {
      return kbps - step;
    }
    if (step != 0 && kbps + step <= kLargest && Accepts(hz, channels, kbps + step)) {
      return kbps + step;
    }
  }
  return 0;
}

}  // namespace

uint32_t SettingsFromConfig(const BE_CONFIG& config, VorbisSettings* settings) {
  if (config.dwConfig != BE_CONFIG_LAME || config.dwStructSize < sizeof(BE_CONFIG)) {
    return kBeBadConfig;
  }
  const int32_t mode = config.nMode;
  if (mode != kBeModeStereo && mode != kBeModeJointStereo && mode != kBeModeDualChannel && mode != kBeModeMono) {
    return kBeBadParameter;
  }
  if (config.dwSampleRate == 0 || config.dwSampleRate > 200000 || config.dwReSampleRate > 200000) {
    return kBeBadParameter;
  }
  // Filled in locally, so that a refusal leaves *settings as it was.
  VorbisSettings s;
  s.inputHz = config.dwSampleRate;
  s.outputHz = config.dwReSampleRate == 0 ? config.dwSampleRate : config.dwReSampleRate;
  s.mono = mode == kBeModeMono;
  s.quality = QualityFor(config.nPreset);
  s.askedKbps = config.dwBitrate;
  if (s.askedKbps != 0) {
    // More than 1000 is searched for from 1000, the top of the search; askedKbps keeps the
    // caller's figure, so SettingsChangedLine reports the difference.
    s.kbps = NearestBitrate(s.outputHz, s.mono ? 1 : 2, s.askedKbps > 1000 ? 1000 : s.askedKbps);
    if (s.kbps == 0) {
      return kBeBadParameter;
    }
  }
  *settings = s;
  return kBeSuccess;
}

int SetUpEncoder(const VorbisSettings& s, vorbis_info* info) {
  const long channels = s.mono ? 1 : 2;
  const long hz = static_cast<long>(s.outputHz);
  if (s.kbps == 0) {
    return vorbis_encode_init_vbr(info, channels, hz, s.quality);
  }
  // The nominal bitrate as a target for the quality, not as a limit: a
  // managed stream would spend bits evenly where the music does not.
  int result = vorbis_encode_setup_managed(info, channels, hz, -1, static_cast<long>(s.kbps) * 1000, -1);
  if (result == 0) {
    // A null argument switches bitrate management off. This has to come before
    // vorbis_encode_setup_init, which makes the set-up final.
    result = vorbis_encode_ctl(info, OV_ECTL_RATEMANAGE2_SET, nullptr);
  }
  if (result == 0) {
    result = vorbis_encode_setup_init(info);
  }
  return result;
}

std::string SettingsChangedLine(const VorbisSettings& s) {
  if (s.askedKbps == 0 || s.kbps == s.askedKbps) {
    return std::string();
  }
  char line[120];
  std::snprintf(line, sizeof line, "vorbis_enc: writing %lu kbit/s, not the %lu asked for\n",
                static_cast<unsigned long>(s.kbps), static_cast<unsigned long>(s.askedKbps));
  return line;
}

}  // namespace vorbis_enc
