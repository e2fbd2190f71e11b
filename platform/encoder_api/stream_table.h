// The open streams of one encoder module, and the checks every module makes
// on the calls that name one.
//
// A stream handle is a 32-bit number, so it cannot be a pointer on a 64-bit
// system: open streams live in a table under handles that are never reused
// (a handle given out once and closed stays refused, rather than reaching
// a later stream), and a handle that is not in the table is refused with
// kBeBadStream.
#pragma once

#include "encoder_api/be_config.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace encoder_api {

// Stream: the module's record of one open stream, with a bool flushed that
// beDeinitStream sets once the stream's end has been written.
template <typename Stream>
class StreamTable {
 public:
  // lastHandle: the handles given out already (only a test starts above 0).
  explicit StreamTable(uint32_t lastHandle = 0) : lastHandle_(lastHandle) {}

  // Puts stream in the table and returns its handle; 0, a handle no stream
  // ever has, once every one has been given out (stream is then dropped).
  uint32_t Add(std::unique_ptr<Stream> stream) {
    std::lock_guard<std::mutex> guard(lock_);
    if (lastHandle_ == UINT32_MAX) {
      return 0;
    }
    uint32_t handle = ++lastHandle_;
    streams_[handle] = std::move(stream);
    return handle;
  }

  // call(Stream&) on the stream open under handle, with the table held
  // through it so that no beCloseStream takes the stream away meanwhile;
  // kBeBadStream without the call when there is no such stream or its end
  // is written already.
  template <typename Call>
  uint32_t With(uint32_t handle, Call call) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = streams_.find(handle);
    if (found == streams_.end() || found->second->flushed) {
      return kBeBadStream;
    }
    return call(*found->second);
  }

  // Takes the stream out of the table, flushed or not; nullptr when none is
  // open under handle. It ends where the caller drops it, outside the
  // table's lock: no call can find it any more.
  std::unique_ptr<Stream> Remove(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = streams_.find(handle);
    if (found == streams_.end()) {
      return nullptr;
    }
    std::unique_ptr<Stream> removed = std::move(found->second);
    streams_.erase(found);
    return removed;
  }

 private:
  std::mutex lock_;
  std::map<uint32_t, std::unique_ptr<Stream>> streams_;
  uint32_t lastHandle_;
};

// beEncodeChunk's arguments: whole stereo samples only, at most one chunk
// (the output buffer is sized for that much), and somewhere to put them.
inline bool ChunkArgumentsFit(uint32_t samples, const int16_t* pcm, const uint8_t* out, const uint32_t* written,
                              uint32_t chunkSamples) {
  return written != nullptr && out != nullptr && (samples == 0 || pcm != nullptr) && samples % 2 == 0 &&
         samples <= chunkSamples;
}

}  // namespace encoder_api
