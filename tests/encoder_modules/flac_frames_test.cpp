// A frame that libFLAC wrote as the first of its stream, moved to another
// place: libFLAC's own decoder reads it there, with its number, its CRCs
// and its samples, whatever the length of the number's coding.
#include "flac_enc/flac_frames.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using flac_enc::StreamInfo;

struct Encoded {
  std::vector<std::vector<uint8_t>> frames;
};

FLAC__StreamEncoderWriteStatus KeepFrame(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                         uint32_t samples, uint32_t, void* client) {
  if (samples != 0) {
    static_cast<Encoded*>(client)->frames.emplace_back(buffer, buffer + bytes);
  }
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The frames of a block of samples (and one short block after it).
Encoded EncodeFrames(const std::vector<int32_t>& interleaved) {
  Encoded encoded;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
  FLAC__stream_encoder_set_sample_rate(encoder, 44100);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  FLAC__stream_encoder_set_blocksize(encoder, 4096);
  EXPECT_EQ(FLAC__STREAM_ENCODER_INIT_STATUS_OK,
            FLAC__stream_encoder_init_stream(encoder, KeepFrame, nullptr, nullptr, nullptr, &encoded));
  EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(),
                                                       static_cast<uint32_t>(interleaved.size() / 2)));
  EXPECT_TRUE(FLAC__stream_encoder_finish(encoder));
  FLAC__stream_encoder_delete(encoder);
  return encoded;
}

struct Decoded {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  std::vector<uint64_t> starts;  // each frame's first sample, as the decoder places it
  std::vector<int32_t> samples;
  int errors = 0;
};

FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
  Decoded& d = *static_cast<Decoded*>(client);
  const size_t count = std::min(*bytes, d.bytes.size() - d.at);
  std::memcpy(buffer, d.bytes.data() + d.at, count);
  d.at += count;
  *bytes = count;
  return count == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                     const FLAC__int32* const channels[], void* client) {
  Decoded& d = *static_cast<Decoded*>(client);
  // Knowing the block size from STREAMINFO, the decoder turns the frame's
  // number into its first sample's.
  d.starts.push_back(frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                         ? frame->header.number.sample_number
                         : uint64_t{frame->header.number.frame_number} * 4096);
  for (uint32_t n = 0; n < frame->header.blocksize; ++n) {
    d.samples.push_back(channels[0][n]);
    d.samples.push_back(channels[1][n]);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
  ++static_cast<Decoded*>(client)->errors;
}

Decoded Decode(const std::vector<uint8_t>& stream) {
  Decoded d;
  d.bytes = stream;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  EXPECT_EQ(
      FLAC__STREAM_DECODER_INIT_STATUS_OK,
      FLAC__stream_decoder_init_stream(decoder, Read, nullptr, nullptr, nullptr, nullptr, Write, nullptr, Error, &d));
  EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_stream(decoder));
  FLAC__stream_decoder_delete(decoder);
  return d;
}

std::vector<int32_t> Tone(size_t frames) {
  std::vector<int32_t> pcm;
  for (size_t n = 0; n < frames; ++n) {
    pcm.push_back(static_cast<int32_t>(12000 * std::sin(n * 0.031)));
    pcm.push_back(static_cast<int32_t>(9000 * std::sin(n * 0.017 + 1)));
  }
  return pcm;
}

TEST(FlacFrames, RenumberedFramesDecodeInTheirNewPlace) {
  const std::vector<int32_t> pcm = Tone(4096 + 1000);
  const Encoded encoded = EncodeFrames(pcm);
  ASSERT_EQ(2u, encoded.frames.size());
  // The first and last number of each length of coding, 1 to 5 bytes, up
  // to the last frame of 4096 samples that a stream's 36-bit sample count
  // reaches.
  const uint32_t numbers[] = {0, 127, 128, 2047, 2048, 65535, 65536, 2097151, 2097152, (1u << 24) - 2};
  for (uint32_t number : numbers) {
    SCOPED_TRACE(number);
    StreamInfo info;
    std::vector<uint8_t> stream = flac_enc::StreamHeader(info);
    // A full block and the short one that ends the stream after it.
    ASSERT_TRUE(flac_enc::RenumberFrame(encoded.frames[0].data(), encoded.frames[0].size(), number, &stream));
    const size_t second = stream.size();
    ASSERT_TRUE(flac_enc::RenumberFrame(encoded.frames[1].data(), encoded.frames[1].size(), number + 1, &stream));
    EXPECT_EQ(number + 1, flac_enc::FrameNumber(stream.data() + second, stream.size() - second));
    Decoded d = Decode(stream);
    EXPECT_EQ(0, d.errors);
    EXPECT_EQ((std::vector<uint64_t>{4096ull * number, 4096ull * (number + 1)}), d.starts);
    EXPECT_TRUE(d.samples == pcm);
    // The number's coding lengthens the header, not the rest.
    EXPECT_EQ(0, flac_enc::Crc16(stream.data() + second, stream.size() - second));
  }
  // What is not a frame of a fixed-block-size stream is refused.
  std::vector<uint8_t> out;
  std::vector<uint8_t> variable = encoded.frames[0];
  variable[1] |= 1;
  EXPECT_FALSE(flac_enc::RenumberFrame(variable.data(), variable.size(), 5, &out));
  EXPECT_FALSE(flac_enc::RenumberFrame(encoded.frames[0].data(), 5, 5, &out));
  EXPECT_TRUE(out.empty());
}

// STREAMINFO as libFLAC's decoder reads it back.
TEST(FlacFrames, StreamInfoReadsBack) {
  StreamInfo info;
  info.minFrameBytes = 15;
  info.maxFrameBytes = 0x123456;
  info.sampleRate = 22050;
  info.channels = 1;
  info.totalSamples = 0x876543210ULL;
  for (int k = 0; k < 16; ++k) {
    info.md5[k] = static_cast<uint8_t>(0xA0 + k);
  }
  std::vector<uint8_t> bytes = flac_enc::StreamHeader(info);
  ASSERT_EQ(flac_enc::kStreamHeaderBytes, bytes.size());
  FLAC__StreamMetadata read;
  Decoded d;
  d.bytes = bytes;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  static FLAC__StreamMetadata* target;
  target = &read;
  auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void*) { *target = *m; };
  ASSERT_EQ(
      FLAC__STREAM_DECODER_INIT_STATUS_OK,
      FLAC__stream_decoder_init_stream(decoder, Read, nullptr, nullptr, nullptr, nullptr, Write, metadata, Error, &d));
  EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_metadata(decoder));
  FLAC__stream_decoder_delete(decoder);
  EXPECT_EQ(0, d.errors);
  const FLAC__StreamMetadata_StreamInfo& s = read.data.stream_info;
  EXPECT_EQ(4096u, s.min_blocksize);
  EXPECT_EQ(4096u, s.max_blocksize);
  EXPECT_EQ(15u, s.min_framesize);
  EXPECT_EQ(0x123456u, s.max_framesize);
  EXPECT_EQ(22050u, s.sample_rate);
  EXPECT_EQ(1u, s.channels);
  EXPECT_EQ(16u, s.bits_per_sample);
  EXPECT_EQ(0x876543210ULL, s.total_samples);
  EXPECT_EQ(0, std::memcmp(s.md5sum, info.md5, 16));
}

}  // namespace
