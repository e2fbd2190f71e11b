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
//   and -br 320 at 22050 Hz gives 160 kbit/s; libmp3lame itself keeps
//   8000 Hz to 64 kbit/s.
// The first stream of the process that writes another bitrate or rate than
// its record asked for says so on standard error, once.
//
// One chunk is one MPEG frame of two-channel input: 1152 x 2 sample values
// for output rates from 32 kHz (MPEG-1), 576 x 2 below. Input is always two
// channels; mono mixes them down.
//
// A stream is encoded in segments on the module's worker threads
// (segmented_stream.h) when the process rips disc images, unless it asks
// for the tag (which needs one encoder to have seen every frame) or its
// input rate is an odd one; behind a drive, which one encoder keeps up
// with, and with LAME_ENC_SEGMENTS=off, one encoder on the caller's thread,
// and every call gives back what that encoder gave. The kind of source is
// the process's (cdrom/source_kind.h), never how fast samples came, so one
// source always gives the same bytes.
#include "encoder_api/be_config.h"
#include "encoder_api/say_once.h"
#include "encoder_api/stream_table.h"

#include "lame_settings.h"
#include "segmented_stream.h"
#include "worker_pool.h"

#include "cdrom/source_kind.h"

#include <lame/lame.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using lame_enc::LameSettings;
using lame_enc::SegmentedStream;

struct Stream {
  lame_global_flags* lame = nullptr;          // the one encoder, when not segmented
  std::unique_ptr<SegmentedStream> segments;  // else this
  uint32_t chunkSamples = 0;
  uint32_t mp3BufferSize = 0;
  bool wantsTag = false;
  bool flushed = false;
  std::vector<short> pcm;          // one chunk in the host's byte order
  std::vector<unsigned char> tag;  // the finished VBR/Info frame, after the flush

  ~Stream() {
    if (lame != nullptr) {
      lame_close(lame);
    }
  }
};

encoder_api::StreamTable<Stream> streams;
// The tag of the last stream closed, for beWriteVBRHeader: that call names
// only the file, as the file is complete only after its stream is closed.
std::mutex tagLock;
std::vector<unsigned char> pendingTag;

bool Segmenting() {
  static const bool segmenting =
      lame_enc::SegmentsFromSetting(std::getenv("LAME_ENC_SEGMENTS"), cdrom::ProcessDrivesAreImagesInMemory());
  return segmenting;
}

void TellChangedSettings(const BE_CONFIG& config, lame_t opened) {
  static std::atomic<bool> told{false};
  encoder_api::SayOnce(&told, lame_enc::SettingsChangedLine(config, opened));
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

EXPORT uint32_t beInitStream(BE_CONFIG* config, uint32_t* chunkSamples, uint32_t* mp3BufferSize, uint32_t* stream) {
  if (config == nullptr || chunkSamples == nullptr || mp3BufferSize == nullptr || stream == nullptr) {
    return kBeBadParameter;
  }
  LameSettings settings;
  uint32_t refusal = lame_enc::SettingsFromConfig(*config, &settings);
  if (refusal != kBeSuccess) {
    return refusal;
  }
  auto opened = std::make_unique<Stream>();
  // Opened here even for a segmented stream: it is what says whether
  // libmp3lame takes the settings, and what it really writes.
  opened->lame = lame_enc::OpenLame(settings);
  if (opened->lame == nullptr) {
    return kBeBadParameter;
  }
  TellChangedSettings(*config, opened->lame);
  opened->wantsTag = settings.tag;
  uint32_t perChannel = static_cast<uint32_t>(lame_enc::FrameSamples(settings.outputHz));
  opened->chunkSamples = perChannel * 2;
  // libmp3lame's own bound for what one call may give back.
  opened->mp3BufferSize = perChannel * 5 / 4 + 7200;
  lame_enc::SegmentPlan plan = lame_enc::PlanFor(opened->lame, settings.inputHz);
  // An input rate whose frames seldom begin on a whole sample would need
  // segments too long to be worth it.
  if (!settings.tag && plan.segmentFrames <= 4 * lame_enc::kSegmentFrames && Segmenting()) {
    opened->segments =
        std::make_unique<SegmentedStream>(settings, plan, opened->chunkSamples, lame_enc::WorkerPool::Shared());
    opened->mp3BufferSize = std::max(opened->mp3BufferSize, opened->segments->BufferBytes());
    lame_close(opened->lame);
    opened->lame = nullptr;
  }

  const uint32_t chunk = opened->chunkSamples;
  const uint32_t bufferSize = opened->mp3BufferSize;
  uint32_t handle = streams.Add(std::move(opened));
  if (handle == 0) {
    return kBeNoMoreStreams;
  }
  *chunkSamples = chunk;
  *mp3BufferSize = bufferSize;
  *stream = handle;
  return kBeSuccess;
}

EXPORT uint32_t beEncodeChunk(uint32_t stream, uint32_t samples, const int16_t* pcm, uint8_t* mp3, uint32_t* written) {
  return streams.With(stream, [&](Stream& s) -> uint32_t {
    if (!encoder_api::ChunkArgumentsFit(samples, pcm, mp3, written, s.chunkSamples)) {
      return kBeBadParameter;
    }
    if (s.segments != nullptr) {
      return s.segments->Encode(pcm, samples, mp3, s.mp3BufferSize, written);
    }
    LoadSamples(pcm, samples, &s.pcm);
    int bytes = lame_encode_buffer_interleaved(s.lame, s.pcm.data(), static_cast<int>(samples / 2), mp3,
                                               static_cast<int>(s.mp3BufferSize));
    if (bytes < 0) {
      *written = 0;
      return bytes == -1 ? kBeBufferTooSmall : kBeEncoderFailed;
    }
    *written = static_cast<uint32_t>(bytes);
    return kBeSuccess;
  });
}

EXPORT uint32_t beDeinitStream(uint32_t stream, uint8_t* mp3, uint32_t* written) {
  return streams.With(stream, [&](Stream& s) -> uint32_t {
    if (written == nullptr || mp3 == nullptr) {
      return kBeBadParameter;
    }
    if (s.segments != nullptr) {
      s.flushed = true;
      return s.segments->Finish(mp3, s.mp3BufferSize, written);
    }
    int bytes = lame_encode_flush(s.lame, mp3, static_cast<int>(s.mp3BufferSize));
    if (bytes < 0) {
      *written = 0;
      return bytes == -1 ? kBeBufferTooSmall : kBeEncoderFailed;
    }
    *written = static_cast<uint32_t>(bytes);
    s.flushed = true;
    if (s.wantsTag) {
      s.tag.resize(lame_get_lametag_frame(s.lame, nullptr, 0));
      s.tag.resize(lame_get_lametag_frame(s.lame, s.tag.data(), s.tag.size()));
    }
    return kBeSuccess;
  });
}

EXPORT uint32_t beCloseStream(uint32_t stream) {
  std::unique_ptr<Stream> closed = streams.Remove(stream);
  if (closed == nullptr) {
    return kBeBadStream;
  }
  std::lock_guard<std::mutex> guard(tagLock);
  pendingTag = std::move(closed->tag);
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
    std::lock_guard<std::mutex> guard(tagLock);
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
