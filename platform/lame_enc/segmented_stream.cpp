#include "segmented_stream.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <numeric>

namespace lame_enc {
namespace {

// The segments' sample buffers, used again and again: they are all about
// one size, taken on the caller's thread and let go on a worker's, and a
// fresh one each time leaves the process's heaps full of holes that the
// system never gets back.
std::mutex spareLock;
std::vector<std::vector<short>> spareInput;

// A buffer with room for capacity values, empty.
std::vector<short> TakeSpare(size_t capacity) {
  std::vector<short> spare;
  {
    std::lock_guard<std::mutex> guard(spareLock);
    if (!spareInput.empty()) {
      spare = std::move(spareInput.back());
      spareInput.pop_back();
    }
  }
  spare.reserve(capacity);
  return spare;
}

// kept: how many spares may wait, in passing between the threads.
void GiveBack(std::vector<short>* used, size_t kept) {
  std::vector<short> buffer = std::move(*used);
  buffer.clear();
  std::lock_guard<std::mutex> guard(spareLock);
  if (spareInput.size() < kept) {
    spareInput.push_back(std::move(buffer));
  }
}

}  // namespace

struct SegmentedStream::Segment : Job {
  LameSettings settings;
  uint32_t chunkSamples = 0;
  std::vector<short> pcm;  // interleaved, from the priming's first sample
  uint32_t skip = 0;       // priming frames to drop
  uint32_t keep = 0;       // frames to keep; 0 for the last segment: all, with the flush
  std::vector<uint8_t> mp3;
  bool failed = false;
  size_t sparesKept = 1;

  void Run() override;
};

void SegmentedStream::Segment::Run() {
  lame_t lame = OpenLame(settings);
  if (lame == nullptr) {
    failed = true;
    return;
  }
  // Each thread's own, kept from one segment to the next.
  thread_local std::vector<uint8_t> encoded;
  thread_local std::vector<uint8_t> out;
  encoded.clear();
  out.resize(chunkSamples * 5 / 8 + 7200);
  const size_t pairs = pcm.size() / 2;
  const size_t piece = std::max<size_t>(1, chunkSamples / 2);
  const int wanted = static_cast<int>(skip + keep);
  for (size_t at = 0; at < pairs && !failed; at += piece) {
    // A segment's frames are all out once its encoder has read past them.
    if (keep != 0 && lame_get_frameNum(lame) >= wanted) {
      break;
    }
    const int count = static_cast<int>(std::min(piece, pairs - at));
    int bytes =
        lame_encode_buffer_interleaved(lame, pcm.data() + 2 * at, count, out.data(), static_cast<int>(out.size()));
    if (bytes < 0) {
      failed = true;
    } else {
      encoded.insert(encoded.end(), out.begin(), out.begin() + bytes);
    }
  }
  if (!failed && keep == 0) {
    int bytes = lame_encode_flush(lame, out.data(), static_cast<int>(out.size()));
    if (bytes < 0) {
      failed = true;
    } else {
      encoded.insert(encoded.end(), out.begin(), out.begin() + bytes);
    }
  }
  lame_close(lame);
  GiveBack(&pcm, sparesKept);
  if (failed) {
    return;
  }
  // Frame by frame: the priming's frames go, the segment's stay.
  size_t at = 0;
  uint32_t frame = 0;
  size_t from = 0;
  while (at < encoded.size() && (keep == 0 || frame < skip + keep)) {
    uint32_t length = FrameLength(encoded.data() + at, encoded.size() - at);
    if (length == 0 || length > encoded.size() - at) {
      failed = true;
      return;
    }
    at += length;
    if (++frame == skip) {
      from = at;
    }
  }
  if (frame < skip + keep) {
    // Fewer frames than the segment has: its input was cut short.
    failed = true;
    return;
  }
  mp3.assign(encoded.begin() + from, encoded.begin() + at);
}

SegmentPlan PlanFor(lame_t opened, int inputHz) {
  SegmentPlan plan;
  plan.inputHz = static_cast<uint64_t>(inputHz);
  plan.outputHz = static_cast<uint64_t>(lame_get_out_samplerate(opened));
  plan.frameSamples = static_cast<uint64_t>(lame_get_framesize(opened));
  const uint64_t kbps = static_cast<uint64_t>(lame_get_brate(opened));
  // Bytes of a frame: 144 or 72 (below 32 kHz) x bit rate / sample rate, and
  // the fraction left over decides which frames get a padding byte.
  const uint64_t scaled = (plan.outputHz >= 32000 ? 144000 : 72000) * kbps;
  const uint64_t fraction = scaled % plan.outputHz;
  const uint64_t padding = fraction == 0 ? 1 : plan.outputHz / std::gcd(fraction, plan.outputHz);
  const uint64_t wholeInput = plan.outputHz / std::gcd(plan.frameSamples * plan.inputHz, plan.outputHz);
  plan.align = std::lcm(padding, wholeInput);
  plan.segmentFrames = (kSegmentFrames + plan.align - 1) / plan.align * plan.align;
  plan.largestFrame = static_cast<uint32_t>(scaled / plan.outputHz + 1);
  return plan;
}

uint32_t FrameLength(const uint8_t* h, size_t available) {
  static const int kbpsMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kbpsMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const int rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  if (available < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1) {
    return 0;
  }
  const int versionBits = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  const int rateIndex = (h[2] >> 2) & 3;
  const int bitrateIndex = (h[2] >> 4) & 15;
  if (versionBits == 1 || rateIndex == 3) {
    return 0;
  }
  const int version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
  const int kbps = version == 0 ? kbpsMpeg1[bitrateIndex] : kbpsMpeg2[bitrateIndex];
  if (kbps == 0) {
    return 0;
  }
  const int padding = (h[2] >> 1) & 1;
  return static_cast<uint32_t>((version == 0 ? 144000 : 72000) * kbps / rates[version][rateIndex] + padding);
}

SegmentedStream::SegmentedStream(const LameSettings& settings, const SegmentPlan& plan, uint32_t chunkSamples,
                                 WorkerPool& pool)
    : settings_(settings),
      plan_(plan),
      chunkSamples_(chunkSamples),
      pool_(pool),
      // No more than the pool lets wait or run, and those it has finished:
      // the bound of what one call gives back.
      maxInFlight_(static_cast<size_t>(pool.Bound())),
      // The most input_ holds: a segment with its priming and look-ahead,
      // and one chunk more before it is cut.
      inputCapacity_(2 * plan.InputAt(plan.segmentFrames + kPrimingFrames + kLookAheadFrames + 1) + chunkSamples) {
  input_ = TakeSpare(inputCapacity_);
}

uint32_t SegmentedStream::BufferBytes() const {
  // Every segment in flight may be done by the next call, one more may
  // have joined them, and the last runs a few frames past its share.
  const uint64_t frames = (maxInFlight_ + 2) * (plan_.segmentFrames + kPrimingFrames + kLookAheadFrames + 8);
  return static_cast<uint32_t>(std::min<uint64_t>(frames * plan_.largestFrame, UINT32_MAX / 2));
}

std::shared_ptr<SegmentedStream::Segment> SegmentedStream::Dispatch(uint64_t start, uint64_t first, uint64_t end,
                                                                    bool last) {
  const uint64_t from = plan_.InputAt(start);
  const uint64_t to = last ? received_ : plan_.InputAt(end + kLookAheadFrames);
  auto segment = std::make_shared<Segment>();
  segment->sparesKept = 1 + pool_.Workers() / 8;
  segment->settings = settings_;
  segment->chunkSamples = chunkSamples_;
  segment->skip = static_cast<uint32_t>(first - start);
  segment->keep = last ? 0 : static_cast<uint32_t>(end - first);
  if (last && from == inputFirst_) {
    segment->pcm = std::move(input_);  // nothing after it is read again
  } else {
    segment->pcm = TakeSpare(inputCapacity_);
    segment->pcm.assign(input_.begin() + 2 * (from - inputFirst_), input_.begin() + 2 * (to - inputFirst_));
  }
  pool_.Start(segment);
  return segment;
}

uint32_t SegmentedStream::Collect(bool wait, uint8_t* mp3, uint32_t capacity, uint32_t* written) {
  uint32_t status = kBeSuccess;
  *written = 0;
  TakeFinished(pool_, inFlight_, maxInFlight_, wait, [&](Segment& head) {
    if (head.failed) {
      status = kBeEncoderFailed;
    } else if (head.mp3.size() > capacity - *written) {
      status = kBeBufferTooSmall;
      return false;
    } else {
      std::memcpy(mp3 + *written, head.mp3.data(), head.mp3.size());
      *written += static_cast<uint32_t>(head.mp3.size());
    }
    return true;
  });
  return status;
}

uint32_t SegmentedStream::Encode(const int16_t* pcm, uint32_t samples, uint8_t* mp3, uint32_t capacity,
                                 uint32_t* written) {
  *written = 0;
  if (samples != 0 && ended_) {
    return kBeBadParameter;
  }
  // Little-endian bytes to host shorts, whatever the host.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pcm);
  const size_t old = input_.size();
  input_.resize(old + samples);
  for (uint32_t i = 0; i < samples; ++i) {
    input_[old + i] = static_cast<short>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
  received_ += samples / 2;
  while (received_ >= plan_.InputAt(plan_.First(next_ + 1) + kLookAheadFrames)) {
    inFlight_.push_back(Dispatch(plan_.EncoderStart(next_), plan_.First(next_), plan_.First(next_ + 1), false));
    ++next_;
    // What the next segment will not read again goes.
    const uint64_t keepFrom = plan_.InputAt(plan_.EncoderStart(next_));
    input_.erase(input_.begin(), input_.begin() + 2 * (keepFrom - inputFirst_));
    inputFirst_ = keepFrom;
  }
  uint32_t status = Collect(false, mp3, capacity, written);
  if (samples != 0 && samples < chunkSamples_) {
    ended_ = true;
    early_ = Dispatch(plan_.EncoderStart(next_), plan_.First(next_), 0, true);
    input_ = std::vector<short>();
  }
  return status;
}

uint32_t SegmentedStream::Finish(uint8_t* mp3, uint32_t capacity, uint32_t* written) {
  inFlight_.push_back(early_ != nullptr ? std::move(early_)
                                        : Dispatch(plan_.EncoderStart(next_), plan_.First(next_), 0, true));
  input_ = std::vector<short>();
  return Collect(true, mp3, capacity, written);
}

}  // namespace lame_enc
