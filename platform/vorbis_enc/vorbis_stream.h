// One Ogg Vorbis stream, encoded by one libvorbis encoder on a thread of
// its own, so that the caller reads the next sectors while this one
// encodes. (A Vorbis stream cannot be joined from streams of separately
// started encoders: each block overlaps the next.)
//
// The bytes depend only on the samples and the settings: every block is
// encoded in order, pages are cut where libogg cuts them, and the stream's
// serial number is fixed. The last page's granule position is the number
// of frames given, so that a decoder gives back exactly those.
#pragma once

#include "audio_input/sample_converter.h"
#include "vorbis_settings.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorbis_enc {

class VorbisStream {
 public:
  // Sample values (both channels) in one chunk.
  static constexpr uint32_t kChunkSamples = 4096 * 2;
  // What one call may give back: far more than any bitrate that libvorbis
  // writes for the chunks that can be waiting for the encoder.
  static constexpr uint32_t kBufferBytes = 1u << 20;

  // nullptr when libvorbis refuses the settings.
  static std::unique_ptr<VorbisStream> Open(const VorbisSettings& settings);
  ~VorbisStream();

  // Takes samples values (whole stereo pairs, little-endian) and leaves in
  // out the pages finished so far. Returns kBeSuccess, kBeEncoderFailed,
  // or kBeBufferTooSmall (capacity under kBufferBytes).
  uint32_t Encode(const int16_t* pcm, uint32_t samples, uint8_t* out, uint32_t capacity, uint32_t* written);
  // The rest of the stream, its last page included.
  uint32_t Finish(uint8_t* out, uint32_t capacity, uint32_t* written);

 private:
  explicit VorbisStream(const VorbisSettings& settings);
  bool Start();
  void Serve();
  // On the encoder's thread (or the caller's, when no thread could start).
  void EncodeFrames(const std::vector<float>& interleaved);
  void EndStream();
  void Drain();
  void Queue(std::vector<float> frames);
  uint32_t TakeOutput(bool all, uint8_t* out, uint32_t capacity, uint32_t* written);

  audio_input::SampleConverter converter_;
  unsigned channels_;
  vorbis_info info_;
  vorbis_comment comment_;
  vorbis_dsp_state dsp_;
  vorbis_block block_;
  ogg_stream_state ogg_;
  bool ready_ = false;  // every libvorbis state initialised

  std::vector<uint8_t> encoded_;  // pages made on the encoder's side, under lock_

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::vector<float>> queue_;  // converted frames the encoder has not taken
  bool ended_ = false;                    // no more frames will come
  bool done_ = false;                     // the encoder wrote the stream's end
  bool abandoned_ = false;                // closed before its end: the rest is not wanted
  std::vector<uint8_t> output_;           // pages not yet handed to the caller
  std::thread thread_;
  bool threaded_ = false;
};

}  // namespace vorbis_enc
