// A compression context that serves call after call gives every call the
// bytes of a fresh Tess_Compress, whatever it compressed before: other
// codecs and levels, other sizes (tables and buffers of other sizes to
// reuse or replace), failed calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/compress_stream.h"
#include "support/sample_data.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

constexpr int32_t kFalcon = 8, kKestrel = 9, kKestrelRaw = 11, kCondor = 13;

struct Call {
  int32_t codec;
  int32_t level;
  SampleKind kind;
  size_t size;
};

Bytes Fresh(const Call& c, const Bytes& src) {
  Bytes dst(src.size() + 0x10000);
  const int32_t r = Tess_Compress(c.codec, src.data(), int32_t(src.size()), dst.data(), int32_t(dst.size()), c.level);
  EXPECT_GE(r, 0);
  dst.resize(size_t(std::max(r, 0)));
  return dst;
}

TEST(CompressContext, EveryCallGivesTheBytesOfAFreshCall) {
  // Level 4 chunks of the bundle writer's size with others between them:
  // smaller inputs (smaller hash tables), the same finder at other levels
  // and codecs, and the optimal levels, which use every scratch slot.
  const Call calls[] = {
      {kKestrel, 4, SampleKind::kText, 0x40000},
      {kKestrel, 4, SampleKind::kBinary, 0x40000},
      {kKestrel, 4, SampleKind::kSource, 5000},
      {kKestrel, 4, SampleKind::kMixed, 0x40000},
      {kKestrelRaw, 4, SampleKind::kIndexRecords, 0x30000},
      {kKestrel, 4, SampleKind::kRuns, 0x40000},
      {kKestrel, 3, SampleKind::kText, 0x20000},
      {kKestrel, -3, SampleKind::kSource, 0x20000},
      {kKestrel, 4, SampleKind::kRandom, 0x40000},
      {kFalcon, 4, SampleKind::kBinary, 0x20000},
      {kKestrel, 4, SampleKind::kText, 0x40000},
      {kKestrel, 5, SampleKind::kSource, 0x8000},
      {kCondor, 5, SampleKind::kMixed, 0x8000},
      {kFalcon, 5, SampleKind::kText, 0x8000},
      {kKestrel, 5, SampleKind::kIndexRecords, 0x6000},
      {kCondor, 4, SampleKind::kText, 0x20000},
      {kKestrel, 4, SampleKind::kSource, 0x40000},
  };
  tess::CompressContext context;
  uint32_t seed = 1;
  for (const Call& c : calls) {
    SCOPED_TRACE("codec " + std::to_string(c.codec) + " level " + std::to_string(c.level) + " " + SampleName(c.kind) +
                 " " + std::to_string(c.size));
    const Bytes src = MakeSample(c.kind, c.size, seed++);
    const Bytes expected = Fresh(c, src);
    Bytes dst(src.size() + 0x10000, 0xEE);
    const int32_t r = tess::CompressStream(context, c.codec, src.data(), int32_t(src.size()), dst.data(),
                                           int32_t(dst.size()), c.level);
    ASSERT_GE(r, 0);
    dst.resize(size_t(r));
    EXPECT_TRUE(dst == expected);
  }
}

TEST(CompressContext, FailedCallsLeaveItUsable) {
  const Bytes src = MakeSample(SampleKind::kText, 0x40000);
  const Call level4{kKestrel, 4, SampleKind::kText, src.size()};
  const Bytes expected = Fresh(level4, src);
  tess::CompressContext context;
  Bytes dst(src.size() + 0x10000);
  const int32_t n = int32_t(src.size()), room = int32_t(dst.size());
  struct Failing {
    const char* what;
    int32_t codec, capacity, result;
  };
  const Failing failing[] = {
      {"destination too small", kKestrel, room - 1, -2},
      {"unknown codec", 12, room, -1},
  };
  for (const Failing& f : failing) {
    SCOPED_TRACE(f.what);
    ASSERT_EQ(tess::CompressStream(context, kKestrel, src.data(), n, dst.data(), room, 4), int32_t(expected.size()));
    EXPECT_EQ(tess::CompressStream(context, f.codec, src.data(), n, dst.data(), f.capacity, 4), f.result);
    const int32_t r = tess::CompressStream(context, kKestrel, src.data(), n, dst.data(), room, 4);
    ASSERT_EQ(r, int32_t(expected.size()));
    EXPECT_TRUE(Bytes(dst.begin(), dst.begin() + r) == expected);
  }
}

}  // namespace
}  // namespace tess_test
