// flac_enc.so: the encoder library's six entry points over libFLAC, for
// FLAC files with the program's encoder loop.
//
// Settings taken from BE_CONFIG (LHV1): input rate, output rate
// (dwReSampleRate, 0 meaning the input rate; any rate FLAC can carry),
// mode (mono mixes the two channels to one, every other mode keeps two),
// compression level from the preset (low 0, normal 5, high 8). A bitrate
// (dwBitrate nonzero) cannot apply to lossless coding: the first stream of
// the process that asks for one says so on standard error, once, and the
// stream is written all the same.
//
// One chunk is one block of 4096 frames, two channels: 8192 sample values.
// 16-bit samples, a fixed block size of 4096. The stream is encoded in
// segments on the module's worker threads (flac_stream.h), as many as
// FLAC_ENC_WORKERS allows (by default one per processor); the bytes are
// the same whatever their number.
//
// beWriteVBRHeader, given the file of the last stream closed, writes that
// stream's STREAMINFO block over the one it began with: the total of
// samples, the MD5 signature of the samples and the smallest and largest
// frame, which the stream could not know while it was being written. A
// file it is not called for stays a valid FLAC file that says these are
// not known.
#include "encoder_api/be_config.h"
#include "encoder_api/say_once.h"
#include "encoder_api/stream_table.h"

#include "flac_frames.h"
#include "flac_stream.h"
#include "lame_enc/worker_pool.h"

#include <FLAC/format.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using flac_enc::FlacSettings;
using flac_enc::FlacStream;

struct Stream {
  std::unique_ptr<FlacStream> flac;
  uint32_t bufferSize = 0;
  bool flushed = false;
  std::vector<uint8_t> streamInfo;  // after the flush
};

encoder_api::StreamTable<Stream> streams;
// STREAMINFO of the last stream closed, for beWriteVBRHeader, which names
// only the file: the file is complete only after its stream is closed.
std::mutex infoLock;
std::vector<uint8_t> pendingStreamInfo;

// FLAC_ENC_WORKERS: at most this many encoding threads (1 or more); by
// default, and above it, one per processor.
lame_enc::WorkerPool& Pool() {
  static lame_enc::WorkerPool* const pool =
      new lame_enc::WorkerPool(lame_enc::WorkersFromEnvironment("flac_enc", "FLAC_ENC_WORKERS"));
  return *pool;
}

void TellIgnoredBitrate(const FlacSettings& settings) {
  static std::atomic<bool> told{false};
  encoder_api::SayOnce(&told, flac_enc::IgnoredBitrateLine(settings));
}

}  // namespace

EXPORT uint32_t beInitStream(BE_CONFIG* config, uint32_t* chunkSamples, uint32_t* bufferSize, uint32_t* stream) {
  if (config == nullptr || chunkSamples == nullptr || bufferSize == nullptr || stream == nullptr) {
    return kBeBadParameter;
  }
  FlacSettings settings;
  uint32_t refusal = flac_enc::SettingsFromConfig(*config, &settings);
  if (refusal != kBeSuccess) {
    return refusal;
  }
  if (!flac_enc::EncoderAccepts(settings)) {
    return kBeBadParameter;
  }
  TellIgnoredBitrate(settings);
  auto opened = std::make_unique<Stream>();
  opened->flac = std::make_unique<FlacStream>(settings, Pool());
  opened->bufferSize = opened->flac->BufferBytes();

  const uint32_t openedBufferSize = opened->bufferSize;
  uint32_t handle = streams.Add(std::move(opened));
  if (handle == 0) {
    return kBeNoMoreStreams;
  }
  *chunkSamples = FlacStream::kChunkSamples;
  *bufferSize = openedBufferSize;
  *stream = handle;
  return kBeSuccess;
}

EXPORT uint32_t beEncodeChunk(uint32_t stream, uint32_t samples, const int16_t* pcm, uint8_t* out, uint32_t* written) {
  return streams.With(stream, [&](Stream& s) -> uint32_t {
    if (!encoder_api::ChunkArgumentsFit(samples, pcm, out, written, FlacStream::kChunkSamples)) {
      return kBeBadParameter;
    }
    return s.flac->Encode(pcm, samples, out, s.bufferSize, written);
  });
}

EXPORT uint32_t beDeinitStream(uint32_t stream, uint8_t* out, uint32_t* written) {
  return streams.With(stream, [&](Stream& s) -> uint32_t {
    if (written == nullptr || out == nullptr) {
      return kBeBadParameter;
    }
    s.flushed = true;
    uint32_t status = s.flac->Finish(out, s.bufferSize, written);
    if (status == kBeSuccess) {
      s.streamInfo = s.flac->FinalStreamInfo();
    }
    return status;
  });
}

EXPORT uint32_t beCloseStream(uint32_t stream) {
  std::unique_ptr<Stream> closed = streams.Remove(stream);
  if (closed == nullptr) {
    return kBeBadStream;
  }
  std::lock_guard<std::mutex> guard(infoLock);
  pendingStreamInfo = std::move(closed->streamInfo);
  return kBeSuccess;
}

EXPORT void beVersion(BE_VERSION* version) {
  if (version == nullptr) {
    return;
  }
  *version = BE_VERSION{};
  version->byDllMajorVersion = 1;
  version->byDllMinorVersion = 0;
  std::snprintf(version->zEngine, sizeof version->zEngine, "libFLAC %s", FLAC__VERSION_STRING);
  unsigned major = 0, minor = 0;
  if (std::sscanf(FLAC__VERSION_STRING, "%u.%u", &major, &minor) == 2) {
    version->byEngineMajorVersion = static_cast<uint8_t>(major);
    version->byEngineMinorVersion = static_cast<uint8_t>(minor);
  }
}

// STREAMINFO goes over the one the stream began with, in place: the same
// length, so nothing after it moves.
EXPORT uint32_t beWriteVBRHeader(const char* fileName) {
  std::vector<uint8_t> info;
  {
    std::lock_guard<std::mutex> guard(infoLock);
    info.swap(pendingStreamInfo);
  }
  if (info.empty()) {
    return kBeSuccess;
  }
  if (fileName == nullptr) {
    return kBeBadParameter;
  }
  FILE* file = std::fopen(fileName, "r+b");
  if (file == nullptr) {
    return kBeFileError;
  }
  unsigned char start[4] = {};
  bool ok = std::fread(start, 1, 4, file) == 4 && std::memcmp(start, "fLaC", 4) == 0 &&
            std::fseek(file, static_cast<long>(flac_enc::kStreamInfoOffset), SEEK_SET) == 0 &&
            std::fwrite(info.data(), 1, info.size(), file) == info.size();
  ok = std::fclose(file) == 0 && ok;
  return ok ? kBeSuccess : kBeFileError;
}
