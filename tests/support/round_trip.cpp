/*
 * Each helper calls the exported compress and decompress entry points and checks them with gtest
 * EXPECT macros, so a failed check is recorded but the helper still returns.
 */
#include "support/round_trip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tessary/codec.h"

namespace tess_test {

Bytes ExpectRoundTrip(int codec, int level, const Bytes& src) {
  const int32_t capacity = int32_t(src.size()) + 0x10000;
  Bytes dst(static_cast<size_t>(capacity));
  const int32_t len = Tess_Compress(codec, src.data(), int32_t(src.size()), dst.data(), capacity, level);
  EXPECT_GE(len, 0);
  if (len < 0) return {};
  dst.resize(size_t(len));
  // The buffer gets at least one byte so that an empty source still has a real pointer to pass;
  // memcmp with size 0 then compares nothing.
  std::unique_ptr<uint8_t[]> back(new uint8_t[src.size() ? src.size() : 1]);
  EXPECT_EQ(Tess_Decompress(dst.data(), len, back.get(), src.size()), int32_t(src.size()));
  EXPECT_EQ(std::memcmp(back.get(), src.data(), src.size()), 0);
  return dst;
}

Bytes DecodeStream(const Bytes& stream, size_t n) {
  Bytes out(n + 64);
  EXPECT_EQ(Tess_Decompress(stream.data(), int32_t(stream.size()), out.data(), n), int32_t(n));
  out.resize(n);
  return out;
}

Bytes BruteForceSizedSample(SampleKind kind, size_t n, uint32_t seed) {
  return MakeSample(kind, kind == SampleKind::kRuns ? std::min<size_t>(n, 1000) : n, seed);
}

}  // namespace tess_test
