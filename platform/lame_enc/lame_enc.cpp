// lame_enc.so: the encoder library's six entry points over libmp3lame.
//
// Settings taken from BE_CONFIG (LHV1): input rate, output rate
// (dwReSampleRate, 0 meaning the input rate), mode, constant bitrate,
// quality from the preset, bit reservoir, CRC, copyright, original and
// private bits, strict ISO, emphasis, and whether a VBR/Info tag is written.
// Variable bitrates are not offered: a record that asks for them is refused
// with kBeBadParameter.
//
// Rates the MPEG layer III format cannot carry are moved, never refused:
// - an output rate that no MPEG version has goes to the nearest one that
//   exists (8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000);
// - a bitrate that the output rate's MPEG version cannot carry goes to the
//   nearest one it can (MPEG-1: 32-320 kbit/s, MPEG-2 and 2.5: 8-160), the
//   lower of two equally near ones. So -br 144 at 44100 Hz gives 128 kbit/s
//   and -br 320 at 22050 Hz gives 160 kbit/s.
//
// One chunk is one MPEG frame of two-channel input: 1152 x 2 sample values
// for output rates from 32 kHz (MPEG-1), 576 x 2 below. Input is always two
// channels; mono mixes them down.
//
// A stream handle is a 32-bit number, so it cannot be a pointer on a 64-bit
// system: open streams live in a table under handles that are never reused,
// and a handle that is not in the table is refused with kBeBadStream.
#include "lame_enc/be_config.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Stream {
  lame_global_flags* lame = nullptr;
  uint32_t chunkSamples = 0;
  uint32_t mp3BufferSize = 0;
  bool wantsTag = false;
  bool flushed = false;
  std::vector<short> pcm;           // one chunk in the host's byte order
  std::vector<unsigned char> tag;   // the finished VBR/Info frame, after the flush

  ~Stream() {
    if (lame != nullptr) {
      lame_close(lame);
    }
  }
};

std::mutex tableLock;
std::map<uint32_t, std::unique_ptr<Stream>> openStreams;
uint32_t lastHandle = 0;
// The tag of the last stream closed, for beWriteVBRHeader: that call names
// only the file, as the file is complete only after its stream is closed.
std::vector<unsigned char> pendingTag;

Stream* FindStream(uint32_t handle) {
  auto found = openStreams.find(handle);
  return found == openStreams.end() ? nullptr : found->second.get();
}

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

int NearestBitrate(int outputHz, int kbps) {
  static const int mpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int mpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  return outputHz >= 32000 ? Nearest(mpeg1, sizeof mpeg1 / sizeof mpeg1[0], kbps)
                           : Nearest(mpeg2, sizeof mpeg2 / sizeof mpeg2[0], kbps);
}

MPEG_mode LameMode(int32_t mode, bool* known) {
  *known = true;
  switch (mode) {
    case kBeModeStereo: return STEREO;
    case kBeModeJointStereo: return JOINT_STEREO;
    case kBeModeDualChannel: return DUAL_CHANNEL;
    case kBeModeMono: return MONO;
    default: *known = false; return NOT_SET;
  }
}

int LameQuality(int32_t preset) {
  switch (preset) {
    case kBePresetLow: return 7;
    case kBePresetHigh: return 2;
    default: return 5;
  }
}

// Little-endian bytes to host shorts, whatever the host.
void LoadSamples(const int16_t* pcm, uint32_t count, std::vector<short>* out) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pcm);
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    (*out)[i] = static_cast<short>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
}

}  // namespace

EXPORT uint32_t beInitStream(BE_CONFIG* config, uint32_t* chunkSamples, uint32_t* mp3BufferSize,
                             uint32_t* stream) {
  if (config == nullptr || chunkSamples == nullptr || mp3BufferSize == nullptr || stream == nullptr) {
    return kBeBadParameter;
  }
  if (config->dwConfig != BE_CONFIG_LAME || config->dwStructSize < sizeof(BE_CONFIG)) {
    return kBeBadConfig;
  }
  bool modeKnown = false;
  MPEG_mode mode = LameMode(config->nMode, &modeKnown);
  if (!modeKnown || config->bEnableVBR != 0 || config->dwSampleRate == 0 || config->dwSampleRate > 200000) {
    return kBeBadParameter;
  }
  int inputHz = static_cast<int>(config->dwSampleRate);
  int outputHz = NearestSampleRate(config->dwReSampleRate == 0 ? inputHz
                                   : static_cast<int>(std::min<uint32_t>(config->dwReSampleRate, 200000)));
  int kbps = NearestBitrate(outputHz, static_cast<int>(std::min<uint32_t>(config->dwBitrate, 1000)));

  auto opened = std::make_unique<Stream>();
  opened->lame = lame_init();
  if (opened->lame == nullptr) {
    return kBeEncoderFailed;
  }
  lame_global_flags* lame = opened->lame;
  lame_set_num_channels(lame, 2);
  lame_set_in_samplerate(lame, inputHz);
  lame_set_out_samplerate(lame, outputHz);
  lame_set_mode(lame, mode);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, kbps);
  lame_set_quality(lame, LameQuality(config->nPreset));
  lame_set_disable_reservoir(lame, config->bNoRes != 0);
  lame_set_error_protection(lame, config->bCRC != 0);
  lame_set_copyright(lame, config->bCopyright != 0);
  lame_set_original(lame, config->bOriginal != 0);
  lame_set_extension(lame, config->bPrivate != 0);
  lame_set_strict_ISO(lame, config->bStrictIso != 0);
  lame_set_emphasis(lame, static_cast<int>(config->dwEmphasis & 3));
  lame_set_bWriteVbrTag(lame, config->bWriteVBRHeader != 0);
  lame_set_write_id3tag_automatic(lame, 0);
  if (lame_init_params(lame) < 0) {
    return kBeBadParameter;
  }
  opened->wantsTag = config->bWriteVBRHeader != 0;
  uint32_t perChannel = outputHz >= 32000 ? 1152 : 576;
  opened->chunkSamples = perChannel * 2;
  // libmp3lame's own bound for what one call may give back.
  opened->mp3BufferSize = perChannel * 5 / 4 + 7200;

  std::lock_guard<std::mutex> guard(tableLock);
  if (lastHandle == UINT32_MAX) {
    return kBeNoMoreStreams;
  }
  uint32_t handle = ++lastHandle;
  *chunkSamples = opened->chunkSamples;
  *mp3BufferSize = opened->mp3BufferSize;
  *stream = handle;
  openStreams[handle] = std::move(opened);
  return kBeSuccess;
}

EXPORT uint32_t beEncodeChunk(uint32_t stream, uint32_t samples, const int16_t* pcm, uint8_t* mp3,
                              uint32_t* written) {
  std::lock_guard<std::mutex> guard(tableLock);
  Stream* s = FindStream(stream);
  if (s == nullptr || s->flushed) {
    return kBeBadStream;
  }
  // Whole stereo samples only, at most one chunk: the MP3 buffer is sized
  // for that much.
  if (written == nullptr || mp3 == nullptr || (samples != 0 && pcm == nullptr) || samples % 2 != 0 ||
      samples > s->chunkSamples) {
    return kBeBadParameter;
  }
  LoadSamples(pcm, samples, &s->pcm);
  int bytes = lame_encode_buffer_interleaved(s->lame, s->pcm.data(), static_cast<int>(samples / 2), mp3,
                                             static_cast<int>(s->mp3BufferSize));
  if (bytes < 0) {
    *written = 0;
    return bytes == -1 ? kBeBufferTooSmall : kBeEncoderFailed;
  }
  *written = static_cast<uint32_t>(bytes);
  return kBeSuccess;
}

EXPORT uint32_t beDeinitStream(uint32_t stream, uint8_t* mp3, uint32_t* written) {
  std::lock_guard<std::mutex> guard(tableLock);
  Stream* s = FindStream(stream);
  if (s == nullptr || s->flushed) {
    return kBeBadStream;
  }
  if (written == nullptr || mp3 == nullptr) {
    return kBeBadParameter;
  }
  int bytes = lame_encode_flush(s->lame, mp3, static_cast<int>(s->mp3BufferSize));
  if (bytes < 0) {
    *written = 0;
    return bytes == -1 ? kBeBufferTooSmall : kBeEncoderFailed;
  }
  *written = static_cast<uint32_t>(bytes);
  s->flushed = true;
  if (s->wantsTag) {
    s->tag.resize(lame_get_lametag_frame(s->lame, nullptr, 0));
    s->tag.resize(lame_get_lametag_frame(s->lame, s->tag.data(), s->tag.size()));
  }
  return kBeSuccess;
}

EXPORT uint32_t beCloseStream(uint32_t stream) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto found = openStreams.find(stream);
  if (found == openStreams.end()) {
    return kBeBadStream;
  }
  pendingTag = std::move(found->second->tag);
  openStreams.erase(found);
  return kBeSuccess;
}

EXPORT void beVersion(BE_VERSION* version) {
  if (version == nullptr) {
    return;
  }
  *version = BE_VERSION{};
  version->byDllMajorVersion = 1;
  version->byDllMinorVersion = 0;
  std::snprintf(version->zEngine, sizeof version->zEngine, "%s", get_lame_version());
  unsigned major = 0, minor = 0;
  if (std::sscanf(version->zEngine, "%u.%u", &major, &minor) == 2) {
    version->byEngineMajorVersion = static_cast<uint8_t>(major);
    version->byEngineMinorVersion = static_cast<uint8_t>(minor);
  }
}

// The encoder left room for the tag as the stream's first frame; the tag
// goes over it in place.
EXPORT uint32_t beWriteVBRHeader(const char* mp3FileName) {
  std::vector<unsigned char> tag;
  {
    std::lock_guard<std::mutex> guard(tableLock);
    tag.swap(pendingTag);
  }
  if (tag.empty()) {
    return kBeSuccess;
  }
  if (mp3FileName == nullptr) {
    return kBeBadParameter;
  }
  FILE* file = std::fopen(mp3FileName, "r+b");
  if (file == nullptr) {
    return kBeFileError;
  }
  bool ok = std::fwrite(tag.data(), 1, tag.size(), file) == tag.size();
  ok = std::fclose(file) == 0 && ok;
  return ok ? kBeSuccess : kBeFileError;
}
