// One FLAC stream, encoded in segments side by side with the bytes of one
// encoder that saw the whole stream.
//
// A FLAC frame depends on its own block of samples alone (the settings
// here use no adaptive stereo decision, which would carry over from frame
// to frame), and every block but the last has the fixed size. So the
// stream is cut into segments of whole blocks, each encoded by a fresh
// libFLAC encoder on a worker thread; each frame then gets the number of
// its place in the stream, with its header's CRC-8 and its CRC-16 written
// for it. The cut depends only on the settings, so the bytes do not depend
// on the number of workers.
//
// The MD5 signature and the total of samples are the whole stream's,
// known only at its end: the stream starts with a STREAMINFO block that
// says "not known" there (a valid FLAC file), and FinalStreamInfo gives the
// block to write over it once the file is complete.
#pragma once

#include "encoder_api/be_config.h"
#include "audio_input/sample_converter.h"
#include "flac_frames.h"
#include "lame_enc/worker_pool.h"
#include "md5.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace flac_enc {

constexpr uint32_t kBlockSize = 4096;
constexpr uint32_t kSegmentBlocks = 8;

struct FlacSettings {
  uint32_t inputHz = 44100;
  uint32_t outputHz = 44100;
  bool mono = false;
  unsigned level = 5;      // libFLAC's compression level
  uint32_t askedKbps = 0;  // a bitrate asked for, which lossless coding cannot honour; 0: none
};

// The settings of config. Returns kBeSuccess, or kBeBadConfig /
// kBeBadParameter for a record the module refuses (not LHV1, too short, an
// unknown mode, no input rate, an output rate FLAC cannot carry).
uint32_t SettingsFromConfig(const BE_CONFIG& config, FlacSettings* settings);

// The line that says the bitrate asked for is ignored, or empty when none
// was asked for.
std::string IgnoredBitrateLine(const FlacSettings& settings);

// true when libFLAC takes settings.
bool EncoderAccepts(const FlacSettings& settings);

class FlacStream {
 public:
  // Sample values (both channels) in one chunk: one block.
  static constexpr uint32_t kChunkSamples = kBlockSize * 2;

  FlacStream(const FlacSettings& settings, lame_enc::WorkerPool& pool);

  // Bytes that hold what one call may give back.
  uint32_t BufferBytes() const;

  // Takes samples values (whole stereo pairs, little-endian) and leaves in
  // out the stream's bytes finished so far. Returns kBeSuccess,
  // kBeEncoderFailed when a segment's encoder failed, or kBeBufferTooSmall.
  uint32_t Encode(const int16_t* pcm, uint32_t samples, uint8_t* out, uint32_t capacity, uint32_t* written);
  // The rest of the stream, once every segment is done.
  uint32_t Finish(uint8_t* out, uint32_t capacity, uint32_t* written);

  // After Finish: the STREAMINFO block of the whole stream.
  std::vector<uint8_t> FinalStreamInfo() const { return StreamInfoBytes(info_); }

  // One segment's frames, encoded on a worker.
  struct Segment;

 private:
  void Quantize(const std::vector<float>& converted);
  void Dispatch(size_t frames);
  uint32_t Collect(bool wait, uint8_t* out, uint32_t capacity, uint32_t* written);

  FlacSettings settings_;
  lame_enc::WorkerPool& pool_;
  size_t maxInFlight_;
  audio_input::SampleConverter converter_;
  unsigned channels_;
  std::vector<float> converted_;
  std::vector<int32_t> pending_;  // interleaved samples not yet in a segment
  std::vector<uint8_t> md5Bytes_;
  Md5 md5_;
  uint32_t nextFrame_ = 0;  // the number of the next segment's first frame
  bool headerSent_ = false;
  StreamInfo info_;
  std::deque<std::shared_ptr<Segment>> inFlight_;
};

}  // namespace flac_enc
