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
//
// A stream handle is a 32-bit number, never a pointer: open streams live in
// a table under handles that are never reused, and a handle that is not in
// the table is refused with kBeBadStream.
#include "encoder_api/be_config.h"

#include "flac_frames.h"
#include "flac_stream.h"
#include "lame_enc/worker_pool.h"

#include <FLAC/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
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

std::mutex tableLock;
std::map<uint32_t, std::unique_ptr<Stream>> openStreams;
uint32_t lastHandle = 0;
// STREAMINFO of the last stream closed, for beWriteVBRHeader, which names
// only the file: the file is complete only after its stream is closed.
std::vector<uint8_t> pendingStreamInfo;

Stream* FindStream(uint32_t handle) {
  auto found = openStreams.find(handle);
  return found == openStreams.end() ? nullptr : found->second.get();
}

// FLAC_ENC_WORKERS: at most this many encoding threads (1 or more); by
// default, and above it, one per processor.
unsigned WorkersFromSetting(const char* setting, unsigned processors) {
  if (setting == nullptr || *setting == '\0') {
    return processors;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long wanted = std::strtoul(setting, &end, 10);
  if (errno != 0 || *end != '\0' || wanted == 0 || setting[0] < '0' || setting[0] > '9') {
    std::fprintf(stderr, "flac_enc: FLAC_ENC_WORKERS=%s is not a count of threads from 1; one per processor (%u)\n",
                 setting, processors);
    std::fflush(stderr);
    return processors;
  }
  return wanted < processors ? static_cast<unsigned>(wanted) : processors;
}

lame_enc::WorkerPool& Pool() {
  static lame_enc::WorkerPool* const pool = [] {
    unsigned processors = std::thread::hardware_concurrency();
    return new lame_enc::WorkerPool(
        WorkersFromSetting(std::getenv("FLAC_ENC_WORKERS"), processors == 0 ? 1 : processors));
  }();
  return *pool;
}

void TellIgnoredBitrate(const FlacSettings& settings) {
  static std::atomic<bool> told{false};
  std::string line = flac_enc::IgnoredBitrateLine(settings);
  if (!line.empty() && !told.exchange(true)) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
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

  std::lock_guard<std::mutex> guard(tableLock);
  if (lastHandle == UINT32_MAX) {
    return kBeNoMoreStreams;
  }
  uint32_t handle = ++lastHandle;
  *chunkSamples = FlacStream::kChunkSamples;
  *bufferSize = opened->bufferSize;
  *stream = handle;
  openStreams[handle] = std::move(opened);
  return kBeSuccess;
}

EXPORT uint32_t beEncodeChunk(uint32_t stream, uint32_t samples, const int16_t* pcm, uint8_t* out, uint32_t* written) {
  std::lock_guard<std::mutex> guard(tableLock);
  Stream* s = FindStream(stream);
  if (s == nullptr || s->flushed) {
    return kBeBadStream;
  }
  // Whole stereo samples only, at most one chunk: the buffer is sized for
  // that much.
  if (written == nullptr || out == nullptr || (samples != 0 && pcm == nullptr) || samples % 2 != 0 ||
      samples > FlacStream::kChunkSamples) {
    return kBeBadParameter;
  }
  return s->flac->Encode(pcm, samples, out, s->bufferSize, written);
}

EXPORT uint32_t beDeinitStream(uint32_t stream, uint8_t* out, uint32_t* written) {
  std::lock_guard<std::mutex> guard(tableLock);
  Stream* s = FindStream(stream);
  if (s == nullptr || s->flushed) {
    return kBeBadStream;
  }
  if (written == nullptr || out == nullptr) {
    return kBeBadParameter;
  }
  s->flushed = true;
  uint32_t status = s->flac->Finish(out, s->bufferSize, written);
  if (status == kBeSuccess) {
    s->streamInfo = s->flac->FinalStreamInfo();
  }
  return status;
}

EXPORT uint32_t beCloseStream(uint32_t stream) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto found = openStreams.find(stream);
  if (found == openStreams.end()) {
    return kBeBadStream;
  }
  pendingStreamInfo = std::move(found->second->streamInfo);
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
    std::lock_guard<std::mutex> guard(tableLock);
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
