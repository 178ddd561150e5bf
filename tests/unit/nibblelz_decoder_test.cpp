// NibbleLZ: quanta built by the test-side writer from chosen decoder
// decisions, decoded through the stream driver and quantum by quantum.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "codec/decode/lz_decode_args.h"
#include "codec/decode/nibblelz_models.h"
#include "support/nibblelz_writer.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

using Op = NibbleLzOp;
using Tail = std::array<uint8_t, 8>;

constexpr size_t kQuantum = 0x4000;
constexpr Tail kTail = {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3};

// Decodes into a buffer of exactly dst_len bytes so that AddressSanitizer
// sees any overrun.
std::pair<int32_t, Bytes> Decode(const Bytes& stream, size_t dst_len) {
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dst_len]);
  std::fill_n(dst.get(), dst_len, 0xEE);
  int32_t r = Tess_Decompress(stream.data(), int32_t(stream.size()), dst.get(), dst_len);
  return {r, Bytes(dst.get(), dst.get() + dst_len)};
}

// Appends one coded quantum of n output bytes made of random decisions.
void RandomQuantum(NibbleLzWriter& w, StreamBuilder& sb, size_t n, uint32_t seed) {
  Bytes payload = w.Quantum(w.RandomOps(n - 8, seed), kTail);
  ASSERT_LT(payload.size(), n) << "quantum does not compress: the stream would be invalid";
  sb.ShortQuantum(payload);
}

TEST(NibbleLzDecoder, RandomDecisionsOverSeveralBlocks) {
  // Three blocks: the first restarts the models; the second carries them on
  // with fill, stored and repeat quanta between coded ones; the third
  // restarts again after a stored quantum, so the reset lands on its first
  // coded quantum.
  NibbleLzWriter w;
  StreamBuilder sb;
  uint32_t seed = 1;
  sb.Block(kNibbleLz, false, true);
  for (int q = 0; q < 16; ++q) RandomQuantum(w, sb, kQuantum, seed++);
  sb.Block(kNibbleLz);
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
  sb.Block(kNibbleLz, false, true);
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

TEST(NibbleLzDecoder, EveryDecisionKind) {
  // A long stored prefix lets new distances use every high-part size up to
  // 2 MiB; then every match type with each recent index and length form.
  const size_t prefix = 0x200000;
  Bytes history(prefix);
  std::mt19937 rng(7);
  for (auto& b : history) b = uint8_t(rng() % 7 + 'a');
  NibbleLzWriter w;
  w.Produced(history);
  StreamBuilder sb;
  for (size_t pos = 0; pos < prefix; pos += 0x40000) sb.Block(kNibbleLz, true).Raw(Bytes(history.begin() + pos, history.begin() + pos + 0x40000));

  std::vector<Op> ops;
  size_t used = 0;
  auto add = [&](Op op) {
    ops.push_back(op);
    used += op.OutputLength();
  };
  for (uint32_t shift = 0; shift < 21; ++shift) {
    add(Op::Match(3, 13 + shift, (1u << shift) + shift));    // long block, high part symbols up to 15+
    add(Op::Match(2, 5 + shift % 8, (1u << shift) + 7));     // medium length
    add(Op::Match(1, 3 + shift % 2, (1u << shift) + 1));     // short block
  }
  for (uint8_t k = 0; k < 4; ++k) {
    add(Op::Match(uint8_t(4 + 2 * k), 3 + k));
    add(Op::Match(uint8_t(4 + 2 * k), 10));
    add(Op::Match(uint8_t(5 + 2 * k), 11 + k));
    add(Op::Match(uint8_t(12 + k)));
    add(Op::Literal(uint8_t('a' + k)));
    add(Op::Match(0));
  }
  // Long lengths: exponents 0 to 19, including the second model above 15.
  for (uint32_t len : {23u, 24u, 27u, 31u, 47u, 100u, 1000u, 1100u, 3000u, 4000u}) add(Op::Match(3, len, 40));
  add(Op::Match(5, 2000));
  ASSERT_LT(used, kQuantum - 8);
  while (used < kQuantum - 8) add(Op::Literal(uint8_t(used)));

  sb.Block(kNibbleLz, false, true);
  Bytes payload = w.Quantum(ops, kTail);
  ASSERT_LT(payload.size(), kQuantum);
  sb.ShortQuantum(payload);
  auto [r, out] = Decode(sb.bytes(), w.output().size());
  ASSERT_EQ(r, int32_t(w.output().size()));
  EXPECT_TRUE(out == w.output());
}

TEST(NibbleLzDecoder, GreedyStreamRoundTrip) {
  Bytes data;
  std::mt19937 rng(3);
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, ", "theta. "};
  while (data.size() < 300000) {
    const char* wd = words[rng() % 8];
    data.insert(data.end(), wd, wd + strlen(wd));
    if (rng() % 5 == 0) data.push_back(uint8_t(rng()));
  }
  Bytes stream = NibbleLzStream(data);
  EXPECT_LT(stream.size(), data.size() / 2);
  auto [r, out] = Decode(stream, data.size());
  ASSERT_EQ(r, int32_t(data.size()));
  EXPECT_TRUE(out == data);
}

}  // namespace
}  // namespace tess_test
