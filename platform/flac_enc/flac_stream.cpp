/*
 * Turns 16-bit stereo samples into FLAC frames on worker threads and hands them back in stream
 * order. Encode and Finish gather samples in pending_, and Dispatch cuts them into Segments whose
 * Run drives an encoder of its own. libFLAC calls back through WriteFrame into the Segment's
 * TakeFrame, which stores the renumbered frames until Collect copies them out on the caller's
 * thread. The caller's side keeps the running MD5, sample total and frame sizes in info_, so
 * Finish has to come last, with FinalStreamInfo read after it.
 */
#include "flac_stream.h"

#include <FLAC/format.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace flac_enc {

namespace {

// A frame of verbatim samples, the side channel one bit wider, and its
// header and footer: libFLAC writes nothing longer.
uint32_t LargestFrame(unsigned channels) { return kBlockSize * channels * 17 / 8 + 64; }

// Levels 0, 5 and 8 all leave libFLAC's adaptive mid-side choice off. Levels 1 and 4 turn it on,
// which would make a frame depend on earlier ones and so on where the segments are cut; no preset
// may map to them.
unsigned LevelFor(int32_t preset) {
  switch (preset) {
    case kBePresetLow:
      return 0;
    case kBePresetHigh:
      return 8;
    default:
      return 5;
  }
}

// Declared ahead because OpenEncoder passes it to libFLAC, while its body needs the complete
// Segment type.
FLAC__StreamEncoderWriteStatus WriteFrame(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t samples, uint32_t currentFrame, void* client);

}  // namespace

uint32_t SettingsFromConfig(const BE_CONFIG& config, FlacSettings* settings) {
  if (config.dwConfig != BE_CONFIG_LAME || config.dwStructSize < sizeof(BE_CONFIG)) {
    return kBeBadConfig;
  }
  const int32_t mode = config.nMode;
  if (mode != kBeModeStereo && mode != kBeModeJointStereo && mode != kBeModeDualChannel && mode != kBeModeMono) {
    return kBeBadParameter;
  }
  if (config.dwSampleRate == 0 || config.dwSampleRate > 200000) {
    return kBeBadParameter;
  }
  // Filled as a local copy, so a refusal further down leaves the caller's settings untouched.
  FlacSettings s;
  s.inputHz = config.dwSampleRate;
  s.outputHz = config.dwReSampleRate == 0 ? config.dwSampleRate : config.dwReSampleRate;
  // The second test holds the limit at 655350 Hz even where libFLAC's own check would let a higher
  // rate through.
  if (!FLAC__format_sample_rate_is_valid(s.outputHz) || s.outputHz > 655350) {
    return kBeBadParameter;
  }
  s.mono = mode == kBeModeMono;
  s.level = LevelFor(config.nPreset);
  s.askedKbps = config.dwBitrate;
  *settings = s;
  return kBeSuccess;
}

std::string IgnoredBitrateLine(const FlacSettings& settings) {
  if (settings.askedKbps == 0) {
    return std::string();
  }
  char line[120];
  std::snprintf(line, sizeof line, "flac_enc: FLAC is lossless: the %lu kbit/s asked for does not apply\n",
                static_cast<unsigned long>(settings.askedKbps));
  return line;
}

namespace {

// A fresh encoder over settings, writing its frames to client; nullptr
// when libFLAC refuses them.
FLAC__StreamEncoder* OpenEncoder(const FlacSettings& settings, void* client) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (encoder == nullptr) {
    return nullptr;
  }
  // The chain stops at the first setter that refuses. The subset flag follows the rate, since with
  // it on, init would refuse a rate outside the streamable subset.
  bool ok =
      FLAC__stream_encoder_set_verify(encoder, false) &&
      FLAC__stream_encoder_set_streamable_subset(encoder, FLAC__format_sample_rate_is_subset(settings.outputHz)) &&
      FLAC__stream_encoder_set_channels(encoder, settings.mono ? 1 : 2) &&
      FLAC__stream_encoder_set_bits_per_sample(encoder, 16) &&
      FLAC__stream_encoder_set_sample_rate(encoder, settings.outputHz) &&
      // The level first: it sets a block size of its own.
      FLAC__stream_encoder_set_compression_level(encoder, settings.level) &&
      FLAC__stream_encoder_set_blocksize(encoder, kBlockSize);
  // No seek or tell callback is given, so libFLAC cannot go back to rewrite its STREAMINFO. Init
  // itself already calls WriteFrame with the metadata, so client must be ready by now.
  if (ok && FLAC__stream_encoder_init_stream(encoder, WriteFrame, nullptr, nullptr, nullptr, client) ==
                FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return encoder;
  }
  FLAC__stream_encoder_delete(encoder);
  return nullptr;
}

}  // namespace

// Tries the settings on a throwaway encoder. Its client is null, so WriteFrame drops whatever it
// writes.
bool EncoderAccepts(const FlacSettings& settings) {
  FLAC__StreamEncoder* encoder = OpenEncoder(settings, nullptr);
  if (encoder == nullptr) {
    return false;
  }
  FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  return true;
}

// The caller's thread fills settings, pcm, frames and firstFrame before the job starts; the worker
// then writes the rest, which Collect reads once the job has finished.
struct FlacStream::Segment : lame_enc::Job {
  FlacSettings settings;
  std::vector<int32_t> pcm;  // interleaved
  uint32_t frames = 0;       // per channel
  uint32_t firstFrame = 0;   // the number of its first frame in the stream
  std::vector<uint8_t> bytes;
  uint32_t minFrame = UINT32_MAX;
  uint32_t maxFrame = 0;
  bool failed = false;

  void Run() override {
    FLAC__StreamEncoder* encoder = OpenEncoder(settings, this);
    if (encoder == nullptr) {
      failed = true;
      return;
    }
    if (!FLAC__stream_encoder_process_interleaved(encoder, pcm.data(), frames)) {
      failed = true;
    }
    // Finish may still write frames through WriteFrame, the short last block among them, so failed
    // and bytes are settled only after it.
    if (!FLAC__stream_encoder_finish(encoder)) {
      failed = true;
    }
    FLAC__stream_encoder_delete(encoder);
    // Frees the samples now, as the segment may wait in the queue behind slower ones.
    pcm = std::vector<int32_t>();
  }

  // number counts from 0 in each segment's encoder: with firstFrame 16, its frame 3 becomes frame
  // 19 of the stream.
  void TakeFrame(const uint8_t* frame, size_t length, uint32_t number) {
    const size_t before = bytes.size();
    if (!RenumberFrame(frame, length, firstFrame + number, &bytes)) {
      failed = true;
      return;
    }
    // Measured after renumbering, because a larger number can take more header bytes: 127 fits in
    // one, 128 needs two.
    const uint32_t size = static_cast<uint32_t>(bytes.size() - before);
    minFrame = std::min(minFrame, size);
    maxFrame = std::max(maxFrame, size);
  }
};

namespace {

// Reports OK even when TakeFrame fails; the failure travels in the segment's failed flag instead.
FLAC__StreamEncoderWriteStatus WriteFrame(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t samples, uint32_t currentFrame, void* client) {
  // The metadata that every encoder writes first (samples 0) is the
  // stream's own business here: only the frames are kept.
  if (samples != 0 && client != nullptr) {
    static_cast<FlacStream::Segment*>(client)->TakeFrame(buffer, bytes, currentFrame);
  }
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

FlacStream::FlacStream(const FlacSettings& settings, lame_enc::WorkerPool& pool)
    : settings_(settings),
      pool_(pool),
      // Two segments a worker: one being encoded, the next one waiting.
      maxInFlight_(2 * static_cast<size_t>(pool.Workers())),
      converter_(settings.inputHz, settings.outputHz, settings.mono),
      channels_(converter_.Channels()) {
  info_.blockSize = kBlockSize;
  info_.sampleRate = settings.outputHz;
  info_.channels = channels_;
  info_.bitsPerSample = 16;
}

// Room for the header and two segments beyond those in flight, each frame at its largest. With 4
// workers and stereo: 42 + (8 + 2) * 8 * 17472 = 1397802 bytes.
uint32_t FlacStream::BufferBytes() const {
  const uint64_t bytes =
      kStreamHeaderBytes + static_cast<uint64_t>(maxInFlight_ + 2) * kSegmentBlocks * LargestFrame(channels_);
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX / 2));
}

void FlacStream::Quantize(const std::vector<float>& converted) {
  const size_t old = pending_.size();
  pending_.resize(old + converted.size());
  md5Bytes_.resize(2 * converted.size());
  for (size_t i = 0; i < converted.size(); ++i) {
    // Clipped before the cast, since converting a float outside the integer's range is undefined.
    const float clipped = std::min(32767.0f, std::max(-32768.0f, converted[i]));
    const int32_t value = static_cast<int32_t>(std::nearbyint(clipped));
    pending_[old + i] = value;
    // The signature is taken over little-endian samples, low byte first: -2 gives FE FF.
    md5Bytes_[2 * i] = static_cast<uint8_t>(value & 0xFF);
    md5Bytes_[2 * i + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  }
  md5_.Update(md5Bytes_.data(), md5Bytes_.size());
  info_.totalSamples += converted.size() / channels_;
}

void FlacStream::Dispatch(size_t frames) {
  auto segment = std::make_shared<Segment>();
  segment->settings = settings_;
  segment->frames = static_cast<uint32_t>(frames);
  // Read before nextFrame_ moves on below.
  segment->firstFrame = nextFrame_;
  segment->pcm.assign(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(frames * channels_));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(frames * channels_));
  // Rounded up, as a short last block is a frame too: 32768 samples per channel make 8 frames,
  // 10000 make 3.
  nextFrame_ += static_cast<uint32_t>((frames + kBlockSize - 1) / kBlockSize);
  // Queue order is stream order, whichever worker finishes first.
  inFlight_.push_back(segment);
  pool_.Start(std::move(segment));
}

// Adds to *written once the header is out, so callers set it to 0 first. *written never passes
// capacity, which keeps the unsigned capacity - *written from wrapping.
uint32_t FlacStream::Collect(bool wait, uint8_t* out, uint32_t capacity, uint32_t* written) {
  uint32_t status = kBeSuccess;
  if (!headerSent_) {
    std::vector<uint8_t> header = StreamHeader(info_);
    if (header.size() > capacity) {
      return kBeBufferTooSmall;
    }
    std::memcpy(out, header.data(), header.size());
    *written = static_cast<uint32_t>(header.size());
    // Set only after the copy, so a call refused for lack of room leaves the header to the next
    // one.
    headerSent_ = true;
  }
  lame_enc::TakeFinished(pool_, inFlight_, maxInFlight_, wait, [&](Segment& head) {
    if (head.failed) {
      status = kBeEncoderFailed;
    } else if (head.bytes.size() > capacity - *written) {
      status = kBeBufferTooSmall;
      return false;
    } else {
      std::memcpy(out + *written, head.bytes.data(), head.bytes.size());
      *written += static_cast<uint32_t>(head.bytes.size());
      // A segment without frames still has minFrame at UINT32_MAX, which must not reach info_.
      if (head.maxFrame != 0) {
        // 0 stands for "not known" here, and a plain minimum would stay at 0 for good.
        info_.minFrameBytes = info_.minFrameBytes == 0 ? head.minFrame : std::min(info_.minFrameBytes, head.minFrame);
        info_.maxFrameBytes = std::max(info_.maxFrameBytes, head.maxFrame);
      }
    }
    return true;
  });
  return status;
}

uint32_t FlacStream::Encode(const int16_t* pcm, uint32_t samples, uint8_t* out, uint32_t capacity, uint32_t* written) {
  *written = 0;
  // Little-endian bytes to host shorts, whatever the host.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pcm);
  // Mono has to go through the converter even at equal rates, because the two channels must be
  // mixed.
  if (converter_.PassesThrough() && !settings_.mono) {
    // The disc's samples as they are: the bytes given are already the ones
    // the signature is of.
    const size_t old = pending_.size();
    pending_.resize(old + samples);
    for (uint32_t i = 0; i < samples; ++i) {
      // The cast to int16_t restores the sign before widening: bytes FE FF become -2, not 65534.
      pending_[old + i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
    md5_.Update(bytes, 2 * static_cast<size_t>(samples));
    info_.totalSamples += samples / 2;
  } else {
    std::vector<int16_t> stereo(samples);
    for (uint32_t i = 0; i < samples; ++i) {
      stereo[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
    converted_.clear();
    converter_.Take(stereo.data(), samples / 2, &converted_);
    Quantize(converted_);
  }
  // 32768 samples per channel, a whole number of blocks, so no short block falls inside the
  // stream. Without resampling, that is eight full chunks.
  const size_t segmentFrames = static_cast<size_t>(kSegmentBlocks) * kBlockSize;
  while (pending_.size() / channels_ >= segmentFrames) {
    Dispatch(segmentFrames);
  }
  return Collect(false, out, capacity, written);
}

uint32_t FlacStream::Finish(uint8_t* out, uint32_t capacity, uint32_t* written) {
  *written = 0;
  converted_.clear();
  converter_.Finish(&converted_);
  Quantize(converted_);
  const size_t segmentFrames = static_cast<size_t>(kSegmentBlocks) * kBlockSize;
  // The converter's tail may complete another segment; cutting it off here keeps the cuts at the
  // same places.
  while (pending_.size() / channels_ >= segmentFrames) {
    Dispatch(segmentFrames);
  }
  // Only this segment may end in a short block. With no samples left there is none.
  if (!pending_.empty()) {
    Dispatch(pending_.size() / channels_);
  }
  uint32_t status = Collect(true, out, capacity, written);
  // Closes the digest after the last Quantize, completing info_ for FinalStreamInfo.
  md5_.Final(info_.md5);
  return status;
}

}  // namespace flac_enc
