/*
 * Turns the caller's configuration record into an opened libmp3lame encoder in two steps.
 * SettingsFromConfig refuses what cannot be encoded and moves rates to ones the format has;
 * OpenLame then applies the result. SettingsChangedLine afterwards compares the record with what
 * the opened encoder reports. Nothing is shared between calls except constant tables.
 */
#include "lame_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace lame_enc {

namespace {

// Needs at least one value. The strict comparison keeps the earlier of two equally near values, so
// an ascending table yields the lower: 72 lies 8 from both 64 and 80, and 64 stays.
int Nearest(const int* values, size_t count, int wanted) {
  int best = values[0];
  for (size_t i = 1; i < count; ++i) {
    if (std::abs(values[i] - wanted) < std::abs(best - wanted)) {
      best = values[i];
    }
  }
  return best;
}

int NearestSampleRate(int hz) {
  static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  return Nearest(rates, sizeof rates / sizeof rates[0], hz);
}

// Expects a rate already moved by NearestSampleRate, since 32000 Hz is the lowest that uses the
// MPEG-1 table.
int NearestBitrate(int outputHz, int kbps) {
  static const int mpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int mpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  return outputHz >= 32000 ? Nearest(mpeg1, sizeof mpeg1 / sizeof mpeg1[0], kbps)
                           : Nearest(mpeg2, sizeof mpeg2 / sizeof mpeg2[0], kbps);
}

MPEG_mode LameMode(int32_t mode, bool* known) {
  *known = true;
  switch (mode) {
    case kBeModeStereo:
      return STEREO;
    case kBeModeJointStereo:
      return JOINT_STEREO;
    case kBeModeDualChannel:
      return DUAL_CHANNEL;
    case kBeModeMono:
      return MONO;
    default:
      *known = false;
      return NOT_SET;
  }
}

// In libmp3lame a lower number means better but slower. An unknown preset gets the middle value
// instead of a refusal, unlike an unknown mode.
int LameQuality(int32_t preset) {
  switch (preset) {
    case kBePresetLow:
      return 7;
    case kBePresetHigh:
      return 2;
    default:
      return 5;
  }
}

}  // namespace

// *settings is written only on success.
uint32_t SettingsFromConfig(const BE_CONFIG& config, LameSettings* settings) {
  if (config.dwConfig != BE_CONFIG_LAME || config.dwStructSize < sizeof(BE_CONFIG)) {
    return kBeBadConfig;
  }
  bool modeKnown = false;
  MPEG_mode mode = LameMode(config.nMode, &modeKnown);
  // The upper limit also keeps the rate well within int for the casts below.
  if (!modeKnown || config.bEnableVBR != 0 || config.dwSampleRate == 0 || config.dwSampleRate > 200000) {
    return kBeBadParameter;
  }
  LameSettings s;
  s.inputHz = static_cast<int>(config.dwSampleRate);
  // Capped before the cast, as a huge unsigned value could turn negative and pick 8000: 4294967295
  // becomes 200000, then 48000.
  s.outputHz = NearestSampleRate(
      config.dwReSampleRate == 0 ? s.inputHz : static_cast<int>(std::min<uint32_t>(config.dwReSampleRate, 200000)));
  // Must follow outputHz, which selects the bitrate table. A bitrate of 0 ends at the table's
  // lowest entry, 32 or 8.
  s.kbps = NearestBitrate(s.outputHz, static_cast<int>(std::min<uint32_t>(config.dwBitrate, 1000)));
  s.mode = mode;
  s.quality = LameQuality(config.nPreset);
  s.noReservoir = config.bNoRes != 0;
  s.crc = config.bCRC != 0;
  s.copyright = config.bCopyright != 0;
  s.original = config.bOriginal != 0;
  s.privateBit = config.bPrivate != 0;
  s.strictIso = config.bStrictIso != 0;
  // Keeps the low two bits, so 5 becomes 1.
  s.emphasis = static_cast<int>(config.dwEmphasis & 3);
  s.tag = config.bWriteVBRHeader != 0;
  *settings = s;
  return kBeSuccess;
}

// The caller owns the returned encoder and must release it with lame_close; null means it could
// not be opened.
lame_t OpenLame(const LameSettings& s) {
  lame_t lame = lame_init();
  if (lame == nullptr) {
    return nullptr;
  }
  lame_set_num_channels(lame, 2);
  lame_set_in_samplerate(lame, s.inputHz);
  lame_set_out_samplerate(lame, s.outputHz);
  lame_set_mode(lame, s.mode);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, s.kbps);
  lame_set_quality(lame, s.quality);
  lame_set_disable_reservoir(lame, s.noReservoir);
  lame_set_error_protection(lame, s.crc);
  lame_set_copyright(lame, s.copyright);
  lame_set_original(lame, s.original);
  lame_set_extension(lame, s.privateBit);
  lame_set_strict_ISO(lame, s.strictIso);
  lame_set_emphasis(lame, s.emphasis);
  lame_set_bWriteVbrTag(lame, s.tag);
  lame_set_write_id3tag_automatic(lame, 0);
  // Checks and fixes the settings, so every setter has to come before it.
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return nullptr;
  }
  return lame;
}

// Reads the values back from the encoder, so changes made by libmp3lame itself are noticed too.
// Empty when both match.
std::string SettingsChangedLine(const BE_CONFIG& config, lame_t opened) {
  const long askedHz = config.dwReSampleRate == 0 ? config.dwSampleRate : config.dwReSampleRate;
  const long askedKbps = config.dwBitrate;
  const long hz = lame_get_out_samplerate(opened);
  const long kbps = lame_get_brate(opened);
  char line[160];
  if (hz != askedHz && kbps != askedKbps) {
    std::snprintf(line, sizeof line, "lame_enc: writing %ld Hz at %ld kbit/s, not the %ld Hz at %ld kbit/s asked for\n",
                  hz, kbps, askedHz, askedKbps);
  } else if (hz != askedHz) {
    std::snprintf(line, sizeof line, "lame_enc: writing %ld Hz, not the %ld Hz asked for\n", hz, askedHz);
  } else if (kbps != askedKbps) {
    std::snprintf(line, sizeof line, "lame_enc: writing %ld kbit/s, not the %ld asked for\n", kbps, askedKbps);
  } else {
    return std::string();
  }
  return line;
}

}  // namespace lame_enc
