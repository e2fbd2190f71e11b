// The encoder modules' table of open streams: handles that are never given
// twice, a stream that cannot be reached once its end is written or it is
// closed, and the last handle of all.
#include "encoder_api/stream_table.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct FakeStream {
  int id = 0;
  bool flushed = false;
};

using Table = encoder_api::StreamTable<FakeStream>;

std::unique_ptr<FakeStream> Stream(int id) {
  auto stream = std::make_unique<FakeStream>();
  stream->id = id;
  return stream;
}

// The id of the stream under handle, or the status when the call is refused.
int Reach(Table& table, uint32_t handle) {
  int id = -1;
  uint32_t status = table.With(handle, [&](FakeStream& s) -> uint32_t {
    id = s.id;
    return kBeSuccess;
  });
  return status == kBeSuccess ? id : -static_cast<int>(status);
}

TEST(StreamTable, AClosedHandleStaysRefusedAndIsNeverGivenAgain) {
  Table table;
  uint32_t first = table.Add(Stream(1));
  uint32_t second = table.Add(Stream(2));
  EXPECT_NE(0u, first);
  EXPECT_NE(first, second);
  EXPECT_EQ(1, Reach(table, first));
  EXPECT_EQ(2, Reach(table, second));

  std::unique_ptr<FakeStream> closed = table.Remove(first);
  ASSERT_NE(nullptr, closed);
  EXPECT_EQ(1, closed->id);
  EXPECT_EQ(nullptr, table.Remove(first));
  EXPECT_EQ(-static_cast<int>(kBeBadStream), Reach(table, first));
  EXPECT_EQ(-static_cast<int>(kBeBadStream), Reach(table, 0));

  uint32_t third = table.Add(Stream(3));
  EXPECT_NE(first, third);
  EXPECT_NE(second, third);
  EXPECT_EQ(2, Reach(table, second));
}

TEST(StreamTable, AFlushedStreamIsRefusedButCanStillBeClosed) {
  Table table;
  uint32_t handle = table.Add(Stream(7));
  EXPECT_EQ(kBeSuccess, table.With(handle, [](FakeStream& s) -> uint32_t {
    s.flushed = true;
    return kBeSuccess;
  }));
  bool called = false;
  EXPECT_EQ(kBeBadStream, table.With(handle, [&](FakeStream&) -> uint32_t {
    called = true;
    return kBeSuccess;
  }));
  EXPECT_FALSE(called);
  EXPECT_NE(nullptr, table.Remove(handle));
}

TEST(StreamTable, NoHandleIsLeftAfterTheLargest) {
  Table table(UINT32_MAX - 1);
  EXPECT_EQ(UINT32_MAX, table.Add(Stream(1)));
  EXPECT_EQ(0u, table.Add(Stream(2)));
  // Closing a stream gives no handle back.
  EXPECT_NE(nullptr, table.Remove(UINT32_MAX));
  EXPECT_EQ(0u, table.Add(Stream(3)));
}

TEST(StreamTable, ChunkArguments) {
  const int16_t pcm[4] = {};
  uint8_t out[4] = {};
  uint32_t written = 0;
  struct Case {
    uint32_t samples;
    const int16_t* pcm;
    uint8_t* out;
    uint32_t* written;
    bool fits;
  } cases[] = {
      {8, pcm, out, &written, true},       // a whole chunk
      {0, nullptr, out, &written, true},   // nothing, so no samples needed
      {2, pcm, out, &written, true},       // less than a chunk
      {10, pcm, out, &written, false},     // more than a chunk
      {3, pcm, out, &written, false},      // half a stereo sample
      {2, nullptr, out, &written, false},  // samples counted but none given
      {2, pcm, nullptr, &written, false},  // nowhere to write
      {2, pcm, out, nullptr, false},       // nowhere to say how much
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fits, encoder_api::ChunkArgumentsFit(c.samples, c.pcm, c.out, c.written, 8)) << c.samples;
  }
}

}  // namespace
