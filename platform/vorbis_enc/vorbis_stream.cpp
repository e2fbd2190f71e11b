/*
 * Turns 16-bit stereo chunks into Ogg Vorbis bytes. Encode converts a chunk and queues it; Serve,
 * on the stream's own thread, encodes it into encoded_ and moves the pages to output_, from which
 * the caller takes what is ready, perhaps nothing yet or bytes of earlier chunks. While that
 * thread runs, lock_ guards the queue, the output and the ending flags, and the encoder's state
 * belongs to the thread alone. The order is Open, Encode for each chunk, then Finish; without a
 * thread the caller does the same work itself.
 */
#include "vorbis_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace vorbis_enc {

namespace {

// The same in every file: a stream's serial number only has to differ from
// the other streams of its own file, and this file has one.
constexpr int kSerialNumber = 0x4D4F5256;
// Chunks that may wait for the encoder before the caller waits.
constexpr size_t kQueuedChunks = 16;

// A page points into libogg's own memory, which later calls on the stream may reuse, so its bytes
// are copied at once.
void Append(const ogg_page& page, std::vector<uint8_t>* out) {
  out->insert(out->end(), page.header, page.header + page.header_len);
  out->insert(out->end(), page.body, page.body + page.body_len);
}

}  // namespace

// Members are initialised in the order of their declaration, so converter_ must be declared before
// channels_, which is read from it.
VorbisStream::VorbisStream(const VorbisSettings& settings)
    : converter_(settings.inputHz, settings.outputHz, settings.mono), channels_(converter_.Channels()) {}

std::unique_ptr<VorbisStream> VorbisStream::Open(const VorbisSettings& settings) {
  std::unique_ptr<VorbisStream> stream(new VorbisStream(settings));
  VorbisStream& s = *stream;
  vorbis_info_init(&s.info_);
  if (SetUpEncoder(settings, &s.info_) != 0) {
    vorbis_info_clear(&s.info_);
    return nullptr;
  }
  vorbis_comment_init(&s.comment_);
  vorbis_analysis_init(&s.dsp_, &s.info_);
  vorbis_block_init(&s.dsp_, &s.block_);
  ogg_stream_init(&s.ogg_, kSerialNumber);
  // From here on the destructor clears the libvorbis and libogg records, also when the headers
  // fail below; a refused set-up has cleared info_ itself.
  s.ready_ = true;
  ogg_packet identification, comments, codebooks;
  if (vorbis_analysis_headerout(&s.dsp_, &s.comment_, &identification, &comments, &codebooks) != 0) {
    return nullptr;
  }
  ogg_stream_packetin(&s.ogg_, &identification);
  ogg_stream_packetin(&s.ogg_, &comments);
  ogg_stream_packetin(&s.ogg_, &codebooks);
  // The headers on pages of their own, the first one alone: the audio
  // starts on a fresh page.
  ogg_page page;
  while (ogg_stream_flush(&s.ogg_, &page) != 0) {
    Append(page, &s.output_);
  }
  // Last, because the thread uses all that is set up above. The headers are already in output_,
  // ahead of any audio. A failed start is no failure of Open, since Queue and Finish can encode
  // without the thread.
  s.Start();
  return stream;
}

bool VorbisStream::Start() {
  try {
    thread_ = std::thread(&VorbisStream::Serve, this);
    threaded_ = true;
  } catch (const std::system_error& failure) {
    std::fprintf(stderr, "vorbis_enc: cannot start an encoding thread (%s); encoding on the calling thread\n",
                 failure.what());
    std::fflush(stderr);
  }
  return threaded_;
}

VorbisStream::~VorbisStream() {
  if (threaded_) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // For a stream dropped before Finish: Serve returns without encoding the chunks still
      // queued. The join must come before the records that the thread uses are cleared.
      abandoned_ = true;
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  if (ready_) {
    // The reverse of the set-up order, as the block refers to dsp_ and dsp_ to info_.
    ogg_stream_clear(&ogg_);
    vorbis_block_clear(&block_);
    vorbis_dsp_clear(&dsp_);
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }
}

// Takes every block that the samples so far allow. Only finished pages are appended; packets short
// of a page stay in ogg_ for a later call or for EndStream's flush.
void VorbisStream::Drain() {
  ogg_packet packet;
  ogg_page page;
  while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
    // No packet is asked for here: it comes out of the bitrate calls below.
    vorbis_analysis(&block_, nullptr);
    vorbis_bitrate_addblock(&block_);
    while (vorbis_bitrate_flushpacket(&dsp_, &packet) != 0) {
      ogg_stream_packetin(&ogg_, &packet);
      while (ogg_stream_pageout(&ogg_, &page) != 0) {
        Append(page, &encoded_);
      }
    }
  }
}

void VorbisStream::EncodeFrames(const std::vector<float>& interleaved) {
  const size_t frames = interleaved.size() / channels_;
  // libvorbis decides the first blocks by what it has been given so far:
  // fed as oggenc feeds it, 1024 frames at a time, it writes oggenc's bytes.
  constexpr size_t kPiece = 1024;
  // An empty vector must not reach vorbis_analysis_wrote, where a count of 0 means the end of the
  // stream; the loop then does not run.
  for (size_t at = 0; at < frames; at += kPiece) {
    const size_t count = std::min(kPiece, frames - at);
    float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(count));
    for (size_t n = 0; n < count; ++n) {
      for (unsigned c = 0; c < channels_; ++c) {
        // Splits the channels and scales 16-bit values to libvorbis's range: -32768 becomes -1.0
        // and 16384 becomes 0.5.
        buffer[c][n] = interleaved[(at + n) * channels_ + c] / 32768.0f;
      }
    }
    vorbis_analysis_wrote(&dsp_, static_cast<int>(count));
    Drain();
  }
}

void VorbisStream::EndStream() {
  // libvorbis ends the last packet's granule position on the last frame it
  // was given, which is what a decoder trims the last block to.
  vorbis_analysis_wrote(&dsp_, 0);
  Drain();
  ogg_page page;
  // Unlike pageout, flush also gives up a page that is not full.
  while (ogg_stream_flush(&ogg_, &page) != 0) {
    Append(page, &encoded_);
  }
}

void VorbisStream::Serve() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return !queue_.empty() || ended_; });
    // abandoned_ stops at once, whereas ended_ alone lets the queue run empty first, so that the
    // last chunks are encoded.
    if (abandoned_) {
      return;
    }
    if (queue_.empty()) {
      break;
    }
    std::vector<float> frames = std::move(queue_.front());
    queue_.pop_front();
    // Encoding runs unlocked, so the caller can queue chunks and take output meanwhile; the notice
    // wakes a caller waiting for room.
    guard.unlock();
    changed_.notify_all();
    EncodeFrames(frames);
    guard.lock();
    output_.insert(output_.end(), encoded_.begin(), encoded_.end());
    encoded_.clear();
  }
  guard.unlock();
  EndStream();
  guard.lock();
  output_.insert(output_.end(), encoded_.begin(), encoded_.end());
  encoded_.clear();
  done_ = true;
  changed_.notify_all();
}

void VorbisStream::Queue(std::vector<float> frames) {
  if (!threaded_) {
    EncodeFrames(frames);
    output_.insert(output_.end(), encoded_.begin(), encoded_.end());
    encoded_.clear();
    return;
  }
  std::unique_lock<std::mutex> guard(lock_);
  // With 16 chunks waiting, the caller sleeps until Serve takes one.
  changed_.wait(guard, [this] { return queue_.size() < kQueuedChunks; });
  queue_.push_back(std::move(frames));
  guard.unlock();
  changed_.notify_all();
}

uint32_t VorbisStream::TakeOutput(bool all, uint8_t* out, uint32_t capacity, uint32_t* written) {
  std::lock_guard<std::mutex> guard(lock_);
  size_t count = std::min<size_t>(output_.size(), capacity);
  // Finish wants everything or nothing: on a refusal output_ is kept whole. Otherwise the rest
  // waits for the next call: of 10000 bytes, a capacity of 8192 takes 8192 and leaves 1808.
  if (all && count < output_.size()) {
    return kBeBufferTooSmall;
  }
  std::memcpy(out, output_.data(), count);
  output_.erase(output_.begin(), output_.begin() + static_cast<ptrdiff_t>(count));
  *written = static_cast<uint32_t>(count);
  return kBeSuccess;
}

uint32_t VorbisStream::Encode(const int16_t* pcm, uint32_t samples, uint8_t* out, uint32_t capacity,
                              uint32_t* written) {
  *written = 0;
  // Little-endian bytes to host shorts, whatever the host.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pcm);
  std::vector<int16_t> stereo(samples);
  for (uint32_t i = 0; i < samples; ++i) {
    stereo[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
  std::vector<float> frames;
  // samples counts both channels, so 8192 values are 4096 frames.
  converter_.Take(stereo.data(), samples / 2, &frames);
  Queue(std::move(frames));
  return TakeOutput(false, out, capacity, written);
}

uint32_t VorbisStream::Finish(uint8_t* out, uint32_t capacity, uint32_t* written) {
  *written = 0;
  std::vector<float> frames;
  converter_.Finish(&frames);
  // Queued before ended_ is set, or Serve could end the stream without these frames.
  Queue(std::move(frames));
  if (threaded_) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ended_ = true;
    }
    changed_.notify_all();
    // After the join output_ is complete, and clearing threaded_ keeps the destructor from joining
    // again.
    thread_.join();
    threaded_ = false;
  } else {
    EndStream();
    output_.insert(output_.end(), encoded_.begin(), encoded_.end());
    encoded_.clear();
  }
  return TakeOutput(true, out, capacity, written);
}

}  // namespace vorbis_enc
