// vorbis_enc.so: the encoder library's six entry points over libvorbis and
// libogg, for Ogg Vorbis files with the program's encoder loop.
//
// Settings taken from BE_CONFIG (LHV1): input rate, output rate
// (dwReSampleRate, 0 meaning the input rate), mode (mono mixes the two
// channels to one, every other mode keeps two; libvorbis couples them by
// itself), and either
// - no bitrate (dwBitrate 0): variable bitrate at the quality of the
//   preset, libvorbis's 0.2 (low), 0.4 (normal) or 0.6 (high); or
// - a nominal bitrate (dwBitrate in kbit/s), the nearest that libvorbis
//   accepts for the output rate and channels (it refuses 32 kbit/s at
//   44100 Hz stereo, whose least is 45), the lower of two equally near.
//   The first stream of the process that writes another bitrate than it
//   asked for says so on standard error, once.
//
// One chunk is 4096 frames, two channels: 8192 sample values. Each stream
// has one encoder, on a thread of its own (vorbis_stream.h); the stream
// decodes to exactly the frames given (at the output rate, the frames that
// the rate change makes of them). beWriteVBRHeader has nothing to do.
#include "encoder_api/be_config.h"
#include "encoder_api/say_once.h"
#include "encoder_api/stream_table.h"

#include "vorbis_settings.h"
#include "vorbis_stream.h"

#include <vorbis/codec.h>

#include <atomic>
#include <cstdio>
#include <memory>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vorbis_enc::VorbisSettings;
using vorbis_enc::VorbisStream;

struct Stream {
  std::unique_ptr<VorbisStream> vorbis;
  bool flushed = false;
};

encoder_api::StreamTable<Stream> streams;

void TellChangedSettings(const VorbisSettings& settings) {
  static std::atomic<bool> told{false};
  encoder_api::SayOnce(&told, vorbis_enc::SettingsChangedLine(settings));
}

}  // namespace

EXPORT uint32_t beInitStream(BE_CONFIG* config, uint32_t* chunkSamples, uint32_t* bufferSize, uint32_t* stream) {
  if (config == nullptr || chunkSamples == nullptr || bufferSize == nullptr || stream == nullptr) {
    return kBeBadParameter;
  }
  VorbisSettings settings;
  uint32_t refusal = vorbis_enc::SettingsFromConfig(*config, &settings);
  if (refusal != kBeSuccess) {
    return refusal;
  }
  auto opened = std::make_unique<Stream>();
  opened->vorbis = VorbisStream::Open(settings);
  if (opened->vorbis == nullptr) {
    return kBeBadParameter;
  }
  TellChangedSettings(settings);

  uint32_t handle = streams.Add(std::move(opened));
  if (handle == 0) {
    return kBeNoMoreStreams;
  }
  *chunkSamples = VorbisStream::kChunkSamples;
  *bufferSize = VorbisStream::kBufferBytes;
  *stream = handle;
  return kBeSuccess;
}

EXPORT uint32_t beEncodeChunk(uint32_t stream, uint32_t samples, const int16_t* pcm, uint8_t* out, uint32_t* written) {
  // The encoder's thread never takes the table, so holding it through the
  // call cannot stall that thread.
  return streams.With(stream, [&](Stream& s) -> uint32_t {
    if (!encoder_api::ChunkArgumentsFit(samples, pcm, out, written, VorbisStream::kChunkSamples)) {
      return kBeBadParameter;
    }
    return s.vorbis->Encode(pcm, samples, out, VorbisStream::kBufferBytes, written);
  });
}

EXPORT uint32_t beDeinitStream(uint32_t stream, uint8_t* out, uint32_t* written) {
  return streams.With(stream, [&](Stream& s) -> uint32_t {
    if (written == nullptr || out == nullptr) {
      return kBeBadParameter;
    }
    s.flushed = true;
    return s.vorbis->Finish(out, VorbisStream::kBufferBytes, written);
  });
}

EXPORT uint32_t beCloseStream(uint32_t stream) {
  // A stream closed before its end stops its encoder here.
  return streams.Remove(stream) == nullptr ? kBeBadStream : kBeSuccess;
}

EXPORT void beVersion(BE_VERSION* version) {
  if (version == nullptr) {
    return;
  }
  *version = BE_VERSION{};
  version->byDllMajorVersion = 1;
  version->byDllMinorVersion = 0;
  std::snprintf(version->zEngine, sizeof version->zEngine, "%s", vorbis_version_string());
  unsigned major = 0, minor = 0;
  if (std::sscanf(version->zEngine, "Xiph.Org libVorbis %u.%u", &major, &minor) == 2) {
    version->byEngineMajorVersion = static_cast<uint8_t>(major);
    version->byEngineMinorVersion = static_cast<uint8_t>(minor);
  }
}

// A Vorbis stream is whole when its last page is written: nothing to fill in.
EXPORT uint32_t beWriteVBRHeader(const char*) { return kBeSuccess; }
