// A stream encoded in segments side by side, with the bytes of one encoder
// that saw the whole stream.
//
// The stream's MP3 frames are cut into segments of about kSegmentFrames.
// Each segment is encoded by a fresh encoder of its own on a worker thread,
// started kPrimingFrames earlier (the priming, whose frames are dropped) so
// that by the segment's first frame its state is what one encoder's would
// be there:
// - the bit reservoir is off, so no frame borrows bits from another;
// - the filter bank's overlap, the psychoacoustic history and the input
//   delay (576 samples, plus the MDCT's 528) are a few frames deep;
// - which frames carry a padding byte follows the frame's number: the
//   padding repeats every 49 frames at 44100 Hz (every frame alike where
//   a frame is a whole number of bytes), so a segment's encoder starts on
//   a multiple of that; with a resampled output also on a frame that
//   begins on a whole input sample, so that the resampler's phase is one
//   encoder's. The segments' length is a multiple of both.
// - the threshold of hearing follows the loudness of the last frames: two
//   loud frames set it whatever came before, but after loud ones it sinks
//   over some ninety frames, so in a long quiet passage frames after a join
//   may come out a little differently, each a valid frame of the same
//   audio.
// The last segment runs to the end of the stream and takes the encoder's
// flush, so the tail is one encoder's too. A chunk shorter than a whole one
// is a caller's last: the last segment starts then, so that it is being
// encoded while the caller reads on (the next track), and the stream's
// samples are let go; samples after it are refused. (It is not cut further to be
// done sooner: a track's end is often a fade into silence, where a join
// is the likeliest to differ.)
//
// The cut depends only on the settings, never on the number of threads or
// on timing: the same audio gives the same bytes everywhere.
#pragma once

#include "lame_settings.h"
#include "worker_pool.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace lame_enc {

// Eight padding cycles (10.2 s): the priming costs 6 % more than one
// encoder; 98 frames cost 25 %, 294 frames 13 %, measured, with no gain in
// time, since short tracks are encoded side by side, not cut finer.
constexpr uint64_t kSegmentFrames = 392;
constexpr uint64_t kPrimingFrames = 24;
// Frames of input after a segment's last frame, so that its encoder has
// seen everything that frame depends on (its look-ahead, the resampler's
// filter).
constexpr uint64_t kLookAheadFrames = 2;

// Where segments start and what each reads, for one stream's settings.
// Segment k is frames [First(k), First(k + 1)); its encoder starts at frame
// k x segmentFrames.
struct SegmentPlan {
  uint64_t inputHz = 44100;
  uint64_t outputHz = 44100;
  uint64_t frameSamples = 1152;  // per channel, at outputHz
  uint64_t segmentFrames = kSegmentFrames;
  uint64_t align = 1;         // an encoder starts on a frame number that is a multiple of this
  uint32_t largestFrame = 0;  // bytes of the longest frame the settings can give

  // The first input sample (per channel) that frame number frame needs,
  // rounded up; exact for a segment's start.
  uint64_t InputAt(uint64_t frame) const { return (frame * frameSamples * inputHz + outputHz - 1) / outputHz; }
  uint64_t EncoderStart(uint64_t segment) const { return segment * segmentFrames; }
  uint64_t First(uint64_t segment) const { return segment == 0 ? 0 : EncoderStart(segment) + kPrimingFrames; }
};

// The plan for an encoder opened over the stream's settings (its real
// output rate and bitrate, which libmp3lame may have moved).
SegmentPlan PlanFor(lame_t opened, int inputHz);

// The length of the MPEG audio frame whose header starts at bytes, or 0
// when fewer than 4 bytes are there or they are no layer III header.
uint32_t FrameLength(const uint8_t* bytes, size_t available);

class SegmentedStream {
 public:
  // chunkSamples: sample values in one chunk (both channels), the size the
  // segments' encoders are fed in too.
  SegmentedStream(const LameSettings& settings, const SegmentPlan& plan, uint32_t chunkSamples, WorkerPool& pool);

  // Bytes that hold what one call may give back.
  uint32_t BufferBytes() const;

  // Takes samples values (whole stereo pairs, little-endian; fewer than a
  // chunk only at the end) and leaves in mp3 the bytes of the segments
  // finished so far, in order. Returns kBeSuccess, kBeEncoderFailed when a
  // segment's encoder failed, kBeBufferTooSmall (capacity under
  // BufferBytes()), or kBeBadParameter for samples after a short chunk.
  uint32_t Encode(const int16_t* pcm, uint32_t samples, uint8_t* mp3, uint32_t capacity, uint32_t* written);
  // The rest of the stream, flush included, once every segment is done.
  uint32_t Finish(uint8_t* mp3, uint32_t capacity, uint32_t* written);

 private:
  struct Segment;
  // The segment whose encoder starts at frame start and whose frames are
  // [first, end), or [first, the stream's end) for the last.
  std::shared_ptr<Segment> Dispatch(uint64_t start, uint64_t first, uint64_t end, bool last);
  uint32_t Collect(bool wait, uint8_t* mp3, uint32_t capacity, uint32_t* written);

  LameSettings settings_;
  SegmentPlan plan_;
  uint32_t chunkSamples_;
  WorkerPool& pool_;
  size_t maxInFlight_;
  size_t inputCapacity_;  // sample values; every buffer of a segment's input has room for this many

  std::vector<short> input_;  // interleaved, host order, from sample inputFirst_
  uint64_t inputFirst_ = 0;
  uint64_t received_ = 0;  // samples per channel taken so far
  uint64_t next_ = 0;      // the segment to dispatch next
  std::deque<std::shared_ptr<Segment>> inFlight_;
  std::shared_ptr<Segment> early_;  // the last segment, started at a short chunk
  bool ended_ = false;              // a short chunk came: no samples after it
};

}  // namespace lame_enc
