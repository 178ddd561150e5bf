// RansLZ: quanta built by the test-side writer from chosen decoder
// decisions, decoded through the stream driver and quantum by quantum.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "codec/decode/lz_decode_args.h"
#include "codec/decode/ranslz_models.h"
#include "support/ranslz_writer.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

using Op = RansLzOp;
using Tail = std::array<uint8_t, 4>;

constexpr size_t kQuantum = 0x4000;
constexpr Tail kTail = {0xA0, 0xA1, 0xB0, 0xB1};

std::pair<int32_t, Bytes> Decode(const Bytes& stream, size_t dst_len) {
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dst_len]);
  std::fill_n(dst.get(), dst_len, 0xEE);
  int32_t r = Tess_Decompress(stream.data(), int32_t(stream.size()), dst.get(), dst_len);
  return {r, Bytes(dst.get(), dst.get() + dst_len)};
}

void RandomQuantum(RansLzWriter& w, StreamBuilder& sb, size_t n, uint32_t seed) {
  Bytes payload = w.Quantum(w.RandomOps(n - 4, seed), kTail);
  ASSERT_LT(payload.size(), n) << "quantum does not compress: the stream would be invalid";
  sb.ShortQuantum(payload);
}

TEST(RansLzDecoder, RandomDecisionsOverSeveralBlocks) {
  RansLzWriter w;
  StreamBuilder sb;
  uint32_t seed = 1;
  sb.Block(kRansLz, false, true);
  for (int q = 0; q < 16; ++q) RandomQuantum(w, sb, kQuantum, seed++);
  sb.Block(kRansLz);
  for (int q = 0; q < 16; ++q) {
    if (q == 3) {
      sb.ShortFill(0x5A);
      w.Produced(Bytes(kQuantum, 0x5A));
    } else if (q == 6) {
      Bytes stored(w.output().end() - kQuantum - 1000, w.output().end() - 1000);
      sb.ShortStored(stored);
      w.Produced(stored);
    } else if (q == 9) {
      sb.ShortRepeat(3 * kQuantum + 5);
      Bytes repeated(w.output().end() - 3 * kQuantum - 5, w.output().end() - 2 * kQuantum - 5);
      w.Produced(repeated);
    } else {
      RandomQuantum(w, sb, kQuantum, seed++);
    }
  }
  sb.Block(kRansLz, false, true);
  Bytes stored(kQuantum, 0x33);
  sb.ShortStored(stored);
  w.Produced(stored);
  w.ResetModels();
  RandomQuantum(w, sb, kQuantum, seed++);
  RandomQuantum(w, sb, 5000, seed++);

  auto [r, out] = Decode(sb.bytes(), w.output().size());
  ASSERT_EQ(r, int32_t(w.output().size()));
  EXPECT_TRUE(out == w.output());
}

TEST(RansLzDecoder, GreedyStreamRoundTrip) {
  Bytes data;
  std::mt19937 rng(3);
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, ", "theta. "};
  while (data.size() < 300000) {
    const char* wd = words[rng() % 8];
    data.insert(data.end(), wd, wd + strlen(wd));
    if (rng() % 5 == 0) data.push_back(uint8_t(rng()));
  }
  Bytes stream = RansLzStream(data);
  EXPECT_LT(stream.size(), data.size() / 2);
  auto [r, out] = Decode(stream, data.size());
  ASSERT_EQ(r, int32_t(data.size()));
  EXPECT_TRUE(out == data);
}

}  // namespace
}  // namespace tess_test
