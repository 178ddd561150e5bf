// RansLZ: quanta built by the test-side writer from chosen decoder
// decisions, decoded through the stream driver and quantum by quantum.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decode/lz/ranslz_models.h"
#include "support/quantum_harness.h"
#include "support/random_ops.h"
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

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(rng());
  return b;
}

void UncompressedPrefix(RansLzWriter& w, StreamBuilder& sb, const Bytes& data) {
  for (size_t pos = 0; pos < data.size(); pos += 0x40000)
    sb.Block(kRansLz, true).Raw(Bytes(data.begin() + pos, data.begin() + pos + 0x40000));
  w.Produced(data);
}

void ExpectDecodesTo(const Bytes& stream, const Bytes& expected) {
  auto [r, out] = Decode(stream, expected.size());
  ASSERT_EQ(r, int32_t(expected.size()));
  EXPECT_TRUE(out == expected) << "first difference at "
                               << std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin();
}

void RandomQuantum(RansLzWriter& w, StreamBuilder& sb, size_t n, uint32_t seed) {
  Bytes payload = w.Quantum(RandomRansLzOps(w.output().size(), n - 4, seed), kTail);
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

  ExpectDecodesTo(sb.bytes(), w.output());
}

TEST(RansLzDecoder, EveryDecisionKind) {
  // Behind 4.25 MiB of uncompressed output, new distances take the smallest
  // and largest value of every bit count b up to 16 and the smallest of 17
  // (b of 16 and more adds a direct payload word); every recent order
  // position, and lengths of both forms with every raw-bit count.
  RansLzWriter w;
  StreamBuilder sb;
  UncompressedPrefix(w, sb, RandomBytes(0x440000, 7));

  std::vector<Op> ops;
  size_t used = 0;
  auto add = [&](Op op) {
    ops.push_back(op);
    used += op.OutputLength();
  };
  for (uint32_t b = 0; b <= 16; ++b) {
    add(Op::New((32u << b) - 31, 2 + b));  // distance symbol 8
    add(Op::New((64u << b) - 32, 3 + b));  // distance symbol 39
    add(Op::Literal(uint8_t(b)));
  }
  add(Op::New((32u << 17) - 31, 40));
  for (uint32_t o = 0; o < 8; ++o) add(Op::Recent(o, 33 - o));
  for (uint32_t n = 1; n <= 12; ++n) add(Op::Recent(n % 8, (1u << n) + 32 + (n * 37) % (1u << n)));
  add(Op::Recent(0, 34));
  ASSERT_LT(used, kQuantum - 4);
  while (used < kQuantum - 4) add(Op::Literal(uint8_t(used * 7)));

  sb.Block(kRansLz, false, true);
  Bytes payload = w.Quantum(ops, kTail);
  ASSERT_LT(payload.size(), kQuantum);
  sb.ShortQuantum(payload);
  ExpectDecodesTo(sb.bytes(), w.output());
}

TEST(RansLzDecoder, NewDistanceTakesOrderPositionSix) {
  // A new distance replaces the slot at order position 6, whose distance
  // moves to position 7: after new distances 100 then 200, position 6 finds
  // 200 and position 7 finds 100, while position 0 keeps its 1 (a new
  // distance does not move to the front).
  struct Case {
    uint32_t position;
    uint32_t expected;
  } cases[] = {{6, 200}, {7, 100}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    RansLzWriter w;
    StreamBuilder sb;
    UncompressedPrefix(w, sb, RandomBytes(0x40000, 5));
    sb.Block(kRansLz, false, true);
    std::vector<Op> ops = {Op::New(100, 3), Op::New(200, 3), Op::Recent(c.position, 8)};
    for (const Op& op : RandomRansLzOps(0x40000 + 14, kQuantum - 4 - 14, 6)) ops.push_back(op);
    sb.ShortQuantum(w.Quantum(ops, kTail));
    auto [r, out] = Decode(sb.bytes(), w.output().size());
    ASSERT_EQ(r, int32_t(w.output().size()));
    EXPECT_TRUE(out == w.output());
    for (size_t i = 0x40000 + 6; i < 0x40000 + 14; ++i) EXPECT_EQ(out[i], out[i - c.expected]) << i;
  }
}

TEST(RansLzDecoder, FourByteQuantumIsTheFinalStates) {
  // Its payload holds at least the 4-byte header word, so only a direct call
  // can decode it: no command, the output is the states' low 16 bits.
  RansLzWriter w;
  w.Produced(Bytes(100, 1));
  const Bytes payload = w.Quantum({}, kTail);
  QuantumHarness h(tess::RansLzDecodeQuantum, tess::RansLzResetModels);
  h.SetHistory(Bytes(100, 1));
  ASSERT_EQ(h.Decode(4, payload), int32_t(payload.size()));
  EXPECT_TRUE(h.output() == Bytes(kTail.begin(), kTail.end()));
  // At position 0 the first byte is taken from the current state before any
  // command, so the shortest quantum there is 5 bytes; 4 fail.
  RansLzWriter first;
  const Bytes five = first.Quantum({Op::Literal(0x42)}, kTail);
  h.SetHistory({});
  ASSERT_EQ(h.Decode(5, five), int32_t(five.size()));
  EXPECT_TRUE(h.output() == first.output());
  EXPECT_EQ(h.Decode(4, five), -1);
}

TEST(RansLzDecoder, HeaderForms) {
  // The header packs the starting states in 6 to 10 bytes depending on
  // their sizes. Forty quanta with different decisions and tails start from
  // states that take all four layouts: a first word alone or extended by a
  // word, and a current state taken whole from it or completed by a word.
  for (uint32_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE(seed);
    RansLzWriter w;
    w.Produced(RandomBytes(1000, seed));
    std::vector<Op> ops = RandomRansLzOps(1000, 300 + seed * 17, seed);
    const Tail tail = {uint8_t(seed * 71), uint8_t(seed), uint8_t(seed * 13), uint8_t(255 - seed)};
    const Bytes payload = w.Quantum(ops, tail);
    QuantumHarness h(tess::RansLzDecodeQuantum, tess::RansLzResetModels);
    h.SetHistory(Bytes(w.output().begin(), w.output().begin() + 1000));
    ASSERT_EQ(h.Decode(w.output().size() - 1000, payload), int32_t(payload.size()));
    EXPECT_TRUE(h.output() == Bytes(w.output().begin() + 1000, w.output().end()));
  }
}

TEST(RansLzDecoder, GreedyStreamRoundTrip) {
  const Bytes data = WordText(300000, 3);
  Bytes stream = RansLzStream(data);
  EXPECT_LT(stream.size(), data.size() / 2);
  ExpectDecodesTo(stream, data);
}

// --- failures ----------------------------------------------------------------

TEST(RansLzDecoder, FailureRules) {
  // A coded quantum at 16 KiB (behind a fill) whose last decision is a
  // 100-byte match.
  auto ending_in = [](Op last) {
    RansLzWriter v;
    v.Produced(Bytes(kQuantum, 1));
    std::vector<Op> ops = RandomRansLzOps(kQuantum, 2000, 9);
    ops.push_back(last);
    return v.Quantum(ops, kTail);
  };
  const size_t n = 2000 + 100 + 4;
  const Bytes good = ending_in(Op::New(5000, 100));
  const Bytes at_window = ending_in(Op::New(kQuantum + 2000, 100));
  const Bytes too_far = ending_in(Op::New(kQuantum + 2001, 100));

  Bytes truncated_word(good.begin(), good.end() - 2);
  Bytes truncated_byte(good.begin(), good.end() - 1);
  Bytes extra = good;
  extra.push_back(0);
  Bytes small_first_word = good;
  small_first_word[2] = small_first_word[3] = 0;

  struct Case {
    const char* name;
    Bytes payload;
    size_t n;  // output bytes of the quantum
    bool ok;
  } cases[] = {
      {"valid", good, n, true},
      {"distance back to the window start", at_window, n, true},
      {"distance before the window", too_far, n, false},
      {"first header word below 0x10000", small_first_word, n, false},
      {"header past the payload", {0x00, 0x00, 0x10, 0x00, 0x01}, n, false},
      {"renormalisation past the payload", truncated_word, n, false},
      {"payload one byte short", truncated_byte, n, false},
      {"payload byte left over", extra, n, false},
      {"match passes the last 4 bytes", good, n - 1, false},
      {"commands end before the last 4 bytes", good, n + 1, false},
      {"quantum of 3 bytes", {0x00, 0x00}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = StreamBuilder().Block(kRansLz, false, true).ShortFill(1).ShortQuantum(c.payload).bytes();
    auto [r, out] = Decode(stream, kQuantum + c.n);
    EXPECT_EQ(r, c.ok ? int32_t(kQuantum + c.n) : -1);
  }
}

TEST(RansLzDecoder, DamagedPayloadsFailCleanly) {
  // Every truncation and a damaged byte at every offset of one quantum
  // payload that reaches past 2 MiB (direct words), decoded alone with
  // exactly sized buffers: -1 or a full decode, never an access outside them.
  RansLzWriter w;
  const size_t start = 0x210000;
  w.Produced(RandomBytes(start, 2));
  const size_t n = 3000;
  std::vector<Op> ops = RandomRansLzOps(start, n - 4 - 40, 12);
  ops.push_back(Op::New(0x200000, 20));
  ops.push_back(Op::New(0x208000, 20));
  const Bytes good = w.Quantum(ops, kTail);
  const Bytes history(w.output().begin(), w.output().begin() + start);

  QuantumHarness h(tess::RansLzDecodeQuantum, tess::RansLzResetModels);
  h.SetHistory(history);
  ASSERT_EQ(h.Decode(n, good), int32_t(good.size()));
  ASSERT_TRUE(h.output() == Bytes(w.output().begin() + start, w.output().end()));
  for (size_t len = 0; len < good.size(); ++len) {
    h.ResetModels();
    EXPECT_EQ(h.Decode(n, Bytes(good.begin(), good.begin() + len)), -1) << len;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t flip : {0x01, 0xFF}) {
      Bytes bad = good;
      bad[i] ^= flip;
      h.ResetModels();
      int32_t r = h.Decode(n, bad);
      EXPECT_TRUE(r == -1 || (r >= 0 && size_t(r) <= bad.size())) << i;
    }
  }
}

// --- models ------------------------------------------------------------------

// Every y finds the symbol whose interval holds it.
template <typename Model>
void CheckFindsEveryValue(const Model& m) {
  for (uint32_t y = 0; y < 32768; ++y) {
    int found = m.Find(y);
    ASSERT_TRUE(m.c[found] <= y && y < m.c[found + 1]) << y;
  }
}

template <typename Model>
void CheckRescaleAt1024thUse(uint32_t bonus) {
  Model m;
  m.Reset();
  const int n = Model::kSymbols;
  EXPECT_EQ(m.c[n], 32768);
  CheckFindsEveryValue(m);
  const int s = n / 3;
  for (int i = 0; i < 1023; ++i) m.Update(s);
  Model before = m;
  EXPECT_EQ(std::memcmp(before.c, m.c, sizeof(m.c)), 0);
  m.Update(s);
  // Counters 1 + 31 x 1,024 + bonus for s, 1 for the others.
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += i == s ? 1 + 31 * 1024 + bonus : 1;
    EXPECT_EQ(m.c[i + 1], (before.c[i + 1] + sum) / 2) << i;
    EXPECT_LT(m.c[i], m.c[i + 1]) << i;
  }
  EXPECT_EQ(m.c[n], 32768);
  EXPECT_EQ(m.countdown, 1024u);
  CheckFindsEveryValue(m);
}

// Uses drawn at random, skewed towards a few symbols, over several rescales:
// the model follows the plain per-symbol arithmetic (running sum, halved
// c + S, counters back to 1) and its lookup still finds every value.
template <typename Model>
void CheckRandomUsesFollowTheArithmetic(uint32_t bonus, uint32_t seed) {
  Model m;
  m.Reset();
  const int n = Model::kSymbols;
  std::vector<uint32_t> c(m.c, m.c + n + 1), count(size_t(n), 1);
  std::mt19937 rng(seed);
  for (int rescale = 0; rescale < 6; ++rescale) {
    for (int use = 0; use < 1024; ++use) {
      const uint32_t r = rng();
      const int s = int(r % 4 == 0 ? r % uint32_t(n) : (r >> 8) % 3 + uint32_t(n) / 2);
      m.Update(s);
      count[size_t(s)] += 31;
      if (use == 1023) count[size_t(s)] += bonus;
    }
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
      sum += count[size_t(i)];
      c[size_t(i) + 1] = (c[size_t(i) + 1] + sum) / 2;
      count[size_t(i)] = 1;
    }
    ASSERT_EQ(std::vector<uint32_t>(m.c, m.c + n + 1), c) << "rescale " << rescale;
    ASSERT_EQ(std::vector<uint32_t>(m.count, m.count + n), count) << "rescale " << rescale;
    CheckFindsEveryValue(m);
  }
}

TEST(RansLzModels, RandomUsesFollowTheArithmetic) {
  CheckRandomUsesFollowTheArithmetic<tess::ranslz::CommandModel>(725, 1);
  CheckRandomUsesFollowTheArithmetic<tess::ranslz::DistanceModel>(985, 2);
  CheckRandomUsesFollowTheArithmetic<tess::ranslz::DistanceBitsModel>(1004, 3);
}

TEST(RansLzModels, The1024thUseRescalesKeepingTheTotal) {
  CheckRescaleAt1024thUse<tess::ranslz::CommandModel>(725);
  CheckRescaleAt1024thUse<tess::ranslz::DistanceModel>(985);
  CheckRescaleAt1024thUse<tess::ranslz::DistanceBitsModel>(1004);
}

}  // namespace
}  // namespace tess_test
