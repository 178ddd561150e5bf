// NibbleLZ: quanta built by the test-side writer from chosen decoder
// decisions, decoded through the stream driver and quantum by quantum.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decode/lz/nibblelz_models.h"
#include "support/nibblelz_writer.h"
#include "support/quantum_harness.h"
#include "support/random_ops.h"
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

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(rng());
  return b;
}

// Output that the stream carries as uncompressed blocks (whole blocks only).
void UncompressedPrefix(NibbleLzWriter& w, StreamBuilder& sb, const Bytes& data) {
  for (size_t pos = 0; pos < data.size(); pos += 0x40000)
    sb.Block(kNibbleLz, true).Raw(Bytes(data.begin() + pos, data.begin() + pos + 0x40000));
  w.Produced(data);
}

// Appends one coded quantum of n output bytes made of random decisions.
void RandomQuantum(NibbleLzWriter& w, StreamBuilder& sb, size_t n, uint32_t seed) {
  Bytes payload = w.Quantum(RandomNibbleLzOps(w.output().size(), n - 8, seed), kTail);
  ASSERT_LT(payload.size(), n) << "quantum does not compress: the stream would be invalid";
  sb.ShortQuantum(payload);
}

void ExpectDecodesTo(const Bytes& stream, const Bytes& expected) {
  auto [r, out] = Decode(stream, expected.size());
  ASSERT_EQ(r, int32_t(expected.size()));
  EXPECT_TRUE(out == expected) << "first difference at "
                               << std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin();
}

TEST(NibbleLzDecoder, RandomDecisionsOverSeveralBlocks) {
  // Three blocks: the first restarts the models; the second carries them on
  // with fill, stored and repeat quanta between coded ones; the third
  // restarts again behind a stored quantum, so the reset lands on its first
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
  ExpectDecodesTo(sb.bytes(), w.output());
}

TEST(NibbleLzDecoder, EveryDecisionKind) {
  // Behind 2 MiB of uncompressed output, new distances take high-part
  // symbols 0 to 15 in both distance blocks (15 of the long block through
  // its second model); every match type appears with each recent index; and
  // long lengths take every exponent from 0 to 17 (15 and up through the
  // second model), with no and with all raw bits set.
  NibbleLzWriter w;
  StreamBuilder sb;
  UncompressedPrefix(w, sb, RandomBytes(0x200000, 7));

  std::vector<Op> ops;
  size_t used = 0;
  auto add = [&](Op op) {
    ops.push_back(op);
    used += op.OutputLength();
  };
  for (uint32_t shift = 0; shift < 21; ++shift) {
    add(Op::Match(3, 13 + shift, (1u << shift) + shift));
    add(Op::Match(2, 5 + shift % 8, (1u << shift) + 7));
    add(Op::Match(1, 3 + shift % 2, (1u << shift) + 1));
  }
  for (uint8_t k = 0; k < 4; ++k) {
    add(Op::Match(uint8_t(4 + 2 * k), 3 + k));
    add(Op::Match(uint8_t(4 + 2 * k), 10));
    add(Op::Match(uint8_t(5 + 2 * k), 11 + k));
    add(Op::Match(uint8_t(12 + k)));
    add(Op::Literal(uint8_t('a' + k)));
    add(Op::Match(0));
  }
  // A length value of 12 + 4 x (base + raw) with exponent e.
  auto value_with_exponent = [](uint32_t e, bool all_raw_bits) {
    if (e == 0) return 12u;
    const uint32_t n = (e - 1) >> 1, base = ((2 + ((e - 1) & 1)) << n) - 1;
    return 12 + 4 * (base + (all_raw_bits ? (1u << n) - 1 : 0));
  };
  for (uint32_t e = 0; e <= 17; ++e) add(Op::Match(3, 13 + value_with_exponent(e, e & 1), 40));
  add(Op::Match(5, 11 + value_with_exponent(16, true)));
  add(Op::Match(7, 11 + value_with_exponent(3, false)));
  ASSERT_LT(used, kQuantum - 8);
  while (used < kQuantum - 8) add(Op::Literal(uint8_t(used)));

  sb.Block(kNibbleLz, false, true);
  Bytes payload = w.Quantum(ops, kTail);
  ASSERT_LT(payload.size(), kQuantum);
  sb.ShortQuantum(payload);
  ExpectDecodesTo(sb.bytes(), w.output());
}

TEST(NibbleLzDecoder, FirstByteOfTheOutput) {
  // Raw bit 1 makes the first byte 0 without touching a model; raw bit 0
  // codes it as a literal against match byte 0 (the same value 0 too).
  for (Op first : {Op::FirstZero(), Op::Literal(0), Op::Literal(0x41), Op::Literal(0xF7)}) {
    SCOPED_TRACE(int(first.kind) * 256 + first.byte);
    NibbleLzWriter w;
    std::vector<Op> ops = RandomNibbleLzOps(0, kQuantum - 8, 5);
    ops[0] = first;
    Bytes payload = w.Quantum(ops, kTail);
    ExpectDecodesTo(StreamBuilder().Block(kNibbleLz, false, true).ShortQuantum(payload).bytes(), w.output());
    EXPECT_EQ(w.output()[0], first.byte);
  }
}

TEST(NibbleLzDecoder, EightByteQuantumIsTheInitialStates) {
  // States 0x123456 x 16 + 5 and 0xABCD x 16 + 7, in 7 payload bytes (one
  // fewer than the output, so the quantum is not stored).
  const Bytes payload = {0x35, 0x12, 0x34, 0x56, 0x27, 0xAB, 0xCD};
  const Bytes last8 = {0x65, 0x45, 0x23, 0x01, 0xD7, 0xBC, 0x0A, 0x00};
  Bytes stream = StreamBuilder().Block(kNibbleLz, false, true).ShortFill(1).ShortQuantum(payload).bytes();
  auto [r, out] = Decode(stream, kQuantum + 8);
  ASSERT_EQ(r, int32_t(kQuantum + 8));
  EXPECT_TRUE(Bytes(out.end() - 8, out.end()) == last8);

  // At position 0 the first byte needs a ninth. Directly, with states large
  // enough to decode the first byte without running out of payload: 9 bytes
  // decode, 8 fail.
  EXPECT_EQ(Decode(StreamBuilder().Block(kNibbleLz).ShortQuantum(payload).bytes(), 8).first, -1);
  NibbleLzWriter first;
  const Bytes nine = first.Quantum({Op::FirstZero()}, kTail);
  QuantumHarness h(tess::NibbleLzDecodeQuantum, tess::NibbleLzResetModels);
  ASSERT_EQ(h.Decode(9, nine), int32_t(nine.size()));
  EXPECT_TRUE(h.output() == first.output());
  EXPECT_EQ(h.Decode(8, nine), -1);
}

TEST(NibbleLzDecoder, FarRecentDistanceGivesWayAtQuantumStart) {
  // Quantum 1 ends by pushing four new distances; quantum 2 starts with a
  // literal and a length-2 match on the first recent distance, which must be
  // the adjusted one.
  struct Case {
    const char* name;
    uint32_t pushes[4];  // oldest first
    uint32_t expected_first;
  } cases[] = {
      {"all far: 4 is pushed", {0xC000, 0xC001, 0xFFFF, 0x10000}, 4},
      {"third is near: it moves to the front", {0x500, 0xBFFF, 0xC000, 0xD000}, 0xBFFF},
      {"fourth is near", {0x123, 0xC000, 0xE000, 0xF000}, 0x123},
      {"first is near: unchanged", {0xC000, 0xD000, 0xE000, 0xBFFF}, 0xBFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NibbleLzWriter w;
    StreamBuilder sb;
    UncompressedPrefix(w, sb, RandomBytes(0x40000, 11));
    sb.Block(kNibbleLz, false, true);
    std::vector<Op> ops = RandomNibbleLzOps(w.output().size(), kQuantum - 8 - 4 * 13, 3);
    for (uint32_t d : c.pushes) ops.push_back(Op::Match(3, 13, d));
    sb.ShortQuantum(w.Quantum(ops, kTail));

    const size_t start = w.output().size();
    ops = {Op::Literal(0x99), Op::Match(12)};
    for (const Op& op : RandomNibbleLzOps(start + 3, kQuantum - 8 - 3, 4)) ops.push_back(op);
    sb.ShortQuantum(w.Quantum(ops, kTail));

    auto [r, out] = Decode(sb.bytes(), w.output().size());
    ASSERT_EQ(r, int32_t(w.output().size()));
    EXPECT_TRUE(out == w.output());
    EXPECT_EQ(out[start + 1], out[start + 1 - c.expected_first]);
    EXPECT_EQ(out[start + 2], out[start + 2 - c.expected_first]);
  }
}

TEST(NibbleLzDecoder, GreedyStreamRoundTrip) {
  const Bytes data = WordText(300000, 3);
  Bytes stream = NibbleLzStream(data);
  EXPECT_LT(stream.size(), data.size() / 2);
  ExpectDecodesTo(stream, data);
}

// --- failures ----------------------------------------------------------------

TEST(NibbleLzDecoder, FailureRules) {
  // Coded quanta at 16 KiB (behind a fill): 2,000 bytes of decisions, then
  // a 100-byte match, or a match from the window's first byte or from one
  // before it.
  auto ending_in = [](Op last) {
    NibbleLzWriter w;
    w.Produced(Bytes(kQuantum, 1));
    std::vector<Op> ops = RandomNibbleLzOps(kQuantum, 2000, 9);
    ops.push_back(last);
    return w.Quantum(ops, kTail);
  };
  const size_t n = 2000 + 100 + 8;
  const Bytes good = ending_in(Op::Match(3, 100, 5000));
  const Bytes at_window = ending_in(Op::Match(2, 5, kQuantum + 2000));
  const Bytes too_far = ending_in(Op::Match(2, 5, kQuantum + 2001));

  Bytes truncated_word(good.begin(), good.end() - 4);
  Bytes truncated_byte(good.begin(), good.end() - 1);
  Bytes extra = good;
  extra.push_back(0);
  Bytes nine_byte_state = {0x90, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x10, 1};
  Bytes state_past_end = {0x81, 1, 2, 3};

  struct Case {
    const char* name;
    Bytes payload;
    size_t n;  // output bytes of the quantum
    bool ok;
  } cases[] = {
      {"valid", good, n, true},
      {"distance back to the window start", at_window, 2000 + 5 + 8, true},
      {"distance before the window", too_far, 2000 + 5 + 8, false},
      {"renormalisation past the payload", truncated_word, n, false},
      {"payload one byte short", truncated_byte, n, false},
      {"payload byte left over", extra, n, false},
      {"initial state of 9 bytes", nine_byte_state, n, false},
      {"initial state past the payload", state_past_end, n, false},
      {"match passes the last 8 bytes", good, n - 1, false},
      {"decisions end before the last 8 bytes", good, n + 1, false},
      {"quantum of 7 bytes", {0x00, 0x00}, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = StreamBuilder().Block(kNibbleLz, false, true).ShortFill(1).ShortQuantum(c.payload).bytes();
    auto [r, out] = Decode(stream, kQuantum + c.n);
    EXPECT_EQ(r, c.ok ? int32_t(kQuantum + c.n) : -1);
  }
}

TEST(NibbleLzDecoder, DamagedPayloadsFailCleanly) {
  // Every truncation and a damaged byte at every offset of one quantum
  // payload, decoded alone with exactly sized buffers: -1 or a full decode,
  // never an access outside them.
  NibbleLzWriter w;
  w.Produced(RandomBytes(kQuantum, 2));
  const size_t n = 3000;
  const Bytes good = w.Quantum(RandomNibbleLzOps(kQuantum, n - 8, 12), kTail);
  const Bytes history(w.output().begin(), w.output().begin() + kQuantum);

  QuantumHarness h(tess::NibbleLzDecodeQuantum, tess::NibbleLzResetModels);
  h.SetHistory(history);
  ASSERT_EQ(h.Decode(n, good), int32_t(good.size()));
  ASSERT_TRUE(h.output() == Bytes(w.output().begin() + kQuantum, w.output().end()));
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

TEST(NibbleLzModels, VectorAndPortablePathsAgree) {
  // Long runs of random and of repeated symbols drive the cumulative values
  // to both extremes; the vector search and update must match the portable
  // ones at every step.
  std::mt19937 rng(1);
  tess::nibblelz::Model16 a, b;
  tess::nibblelz::Model8 c, d;
  tess::nibblelz::ResetModel(a);
  tess::nibblelz::ResetModel(c);
  for (uint32_t s = 0; s < 16; ++s) {
    EXPECT_EQ(tess::nibblelz::FindSymbol(a, 2048 * s), int(s));
    EXPECT_EQ(tess::nibblelz::FindSymbol(a, 2048 * s + 2047), int(s));
  }
  b = a;
  d = c;
  for (int i = 0; i < 200000; ++i) {
    const uint32_t y = rng() & 0x7FFF;
    const int s16 = tess::nibblelz::FindSymbol(a, y);
    const int s8 = tess::nibblelz::FindSymbol(c, y);
    ASSERT_EQ(s16, tess::nibblelz::FindSymbolScalar<16>(b.c, y));
    ASSERT_EQ(s8, tess::nibblelz::FindSymbolScalar<8>(d.c, y));
    ASSERT_TRUE(a.c[s16] <= y && y < a.c[s16 + 1]);
    // Phases of one symbol repeated pull every value to an extreme.
    const int phase = (i / 5000) % 4;
    const int u16 = phase == 0 ? 0 : phase == 1 ? 15 : int(rng() % 16);
    const int u8 = phase == 0 ? 7 : phase == 1 ? 0 : int(rng() % 8);
    tess::nibblelz::Update(a, u16);
    tess::nibblelz::UpdateScalar<16>(b.c, u16);
    tess::nibblelz::Update(c, u8);
    tess::nibblelz::UpdateScalar<8>(d.c, u8);
    ASSERT_EQ(std::memcmp(a.c, b.c, sizeof(a.c)), 0) << i;
    ASSERT_EQ(std::memcmp(c.c, d.c, sizeof(c.c)), 0) << i;
  }
}

}  // namespace
}  // namespace tess_test
