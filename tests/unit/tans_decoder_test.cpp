// tANS arrays: both weight-table forms, the lane layout of the decoding
// table, the five states over two streams, and the rules that make an array
// invalid.
#include <gtest/gtest.h>

#include <memory>

#include "codec/decode/entropy/tans_decoder.h"
#include "support/array_decode.h"
#include "support/array_writer.h"

namespace tess_test {
namespace {

// Decodes a tANS payload into an output of exactly out_size bytes, with the
// payload and the scratch in blocks of exactly their sizes.
std::pair<int32_t, Bytes> DecodeTans(const Bytes& payload, size_t out_size, size_t scratch_size = 8 * 2048) {
  std::unique_ptr<uint8_t[]> src(new uint8_t[payload.size()]);
  std::copy(payload.begin(), payload.end(), src.get());
  std::unique_ptr<uint8_t[]> out(new uint8_t[out_size + 1]);
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[scratch_size]);
  int32_t r = tess::DecodeTansArray(src.get(), src.get() + payload.size(), out.get(), out.get() + out_size,
                                    scratch.get(), scratch.get() + scratch_size);
  return {r, Bytes(out.get(), out.get() + out_size)};
}

int32_t Size(const Bytes& b) { return int32_t(b.size()); }

struct Bits {
  MsbBitWriter w;
  Bits& Put(uint32_t v, int n) {
    w.Write(v, n);
    return *this;
  }
  Bits& Unary(uint32_t zeros) {
    w.WriteUnary(zeros);
    return *this;
  }
  Bytes Done() const { return w.Finish(); }
};

// ---------------------------------------------------------------------------
// Decoding.

TEST(TansArray, RoundTripsBothFormsAtEveryTableSize) {
  // Sizes from 5 (no coded symbol) past several ten-symbol groups, so that
  // the careful tail starts at every phase; large ones run the fast loop.
  std::vector<size_t> sizes;
  for (size_t n = 5; n <= 40; ++n) sizes.push_back(n);
  for (size_t n : {1003, 0x20000}) sizes.push_back(n);
  for (int log2_l = 8; log2_l <= 11; ++log2_l) {
    for (WeightForm form : {WeightForm::kSparse, WeightForm::kRuns}) {
      for (size_t n : sizes) {
        SCOPED_TRACE(testing::Message() << "L 2^" << log2_l << " form " << int(form) << " size " << n);
        // The sparse form holds at most 9 symbols.
        const Bytes data = form == WeightForm::kSparse ? RandomBytes(n, uint32_t(n), 9) : TextLike(n, uint32_t(n));
        Bytes weights_from = data;
        if (n < 10) weights_from.insert(weights_from.begin(), {'a', 'b', 'c', 'd', 'e'});  // two symbols at least
        const TansWeights weights = TansWeightsFor(weights_from, log2_l);
        const Bytes payload = TansPayload(data, weights, log2_l, form);
        auto [r, out] = DecodeTans(payload, data.size());
        ASSERT_EQ(r, Size(payload));
        ASSERT_EQ(out, data);
      }
    }
  }
}

TEST(TansArray, FiveByteOutputIsTheInitialStates) {
  // L = 256, sparse form: 'a' listed with weight 128, 'b' the last (128).
  // States come from the forward stream (0, 2, 4) and the backward one
  // (1, 3), 8 bits each; no symbol is decoded.
  const Bytes header =
      Bits().Put(0, 1).Put(0, 2).Put(0, 1).Put(0, 3).Put(8, 4).Put('a', 8).Put(128, 8).Put('b', 8).Done();
  const Bytes data = {'H', 'L', 'O', 'L', 'E'};  // forward H L O, backward E L
  auto [r, out] = DecodeTans(Concat({header, data}), 5);
  EXPECT_EQ(r, Size(header) + 5);
  EXPECT_EQ(std::string(out.begin(), out.end()), "HELLO");
}

// A six-byte output decodes exactly one symbol, from state 0 and the
// forward stream: out[0] is the symbol of the initial state s0, out[1] the
// state it moves to (base + nbits bits), out[2..5] states 1 to 4.
std::pair<int32_t, Bytes> DecodeOneSymbol(const Bytes& header, uint8_t s0, int nbits, uint8_t bits) {
  Bytes data = {s0, 20, 40};  // states 0, 2, 4 forward
  if (nbits > 0) data.push_back(bits);
  data.push_back(30);  // state 3, second byte of the backward stream
  data.push_back(10);  // state 1, first byte of the backward stream
  return DecodeTans(Concat({header, data}), 6);
}

TEST(TansArray, TwoWeightsOf128SplitEveryLaneInHalves) {
  // L = 256, 'a' and 'b' of weight 128: four lanes of 64; each symbol gets 32
  // entries per lane, 'a' first ('b' starts at cum = 128, lane 0 again).
  // Values x run 128.. over a's lanes 0, 1, 2, 3, so every entry has
  // nbits 1 and base 2x - 256.
  const Bytes header =
      Bits().Put(0, 1).Put(0, 2).Put(0, 1).Put(0, 3).Put(8, 4).Put('a', 8).Put(128, 8).Put('b', 8).Done();
  struct Case {
    uint8_t state;
    char symbol;
    uint8_t base;
  } cases[] = {
      {0, 'a', 0},      // lane 0, first of a: x = 128
      {31, 'a', 62},    // x = 159
      {32, 'b', 0},     // lane 0, first of b
      {64, 'a', 64},    // lane 1 starts: x = 160
      {100, 'b', 72},   // lane 1, b's 5th: x = 164
      {255, 'b', 254},  // lane 3, b's last: x = 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.state));
    for (uint8_t bit : {0, 1}) {
      auto [r, out] = DecodeOneSymbol(header, c.state, 1, bit);
      ASSERT_GE(r, 0);
      EXPECT_EQ(out, (Bytes{uint8_t(c.symbol), uint8_t(c.base + bit), 10, 20, 30, 40}));
    }
  }
}

TEST(TansArray, UnevenLanesAndWeightOneSymbols) {
  // L = 256: x, y, z of weight 1 (listed, increments 1, 0, 0) and 'a' of
  // 253 last. The singles take the last three entries; R = 253 gives lanes
  // of 64, 63, 63, 63.
  const Bytes header = Bits()
                           .Put(0, 1)
                           .Put(0, 2)
                           .Put(0, 1)
                           .Put(2, 3)
                           .Put(1, 4)
                           .Put('x', 8)
                           .Put(1, 1)
                           .Put('y', 8)
                           .Put(0, 1)
                           .Put('z', 8)
                           .Put(0, 1)
                           .Put('a', 8)
                           .Done();
  struct Case {
    uint8_t state;
    char symbol;
    int nbits;
    uint8_t base;
  } cases[] = {
      {0, 'a', 1, 250},    // lane 0: x = 253, nbits 1, base 506 - 256
      {63, 'a', 0, 60},    // lane 0's last: x = 316, nbits 0
      {64, 'a', 0, 61},    // lane 1 (64 entries in, 63 long): x = 317
      {252, 'a', 0, 249},  // lane 3's last: x = 505
      {253, 'x', 8, 0},   {254, 'y', 8, 0}, {255, 'z', 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.state));
    auto [r, out] = DecodeOneSymbol(header, c.state, c.nbits, 0xB5);
    ASSERT_GE(r, 0);
    const uint8_t next = uint8_t(c.base + (0xB5 & ((1 << c.nbits) - 1)));
    EXPECT_EQ(out, (Bytes{uint8_t(c.symbol), next, 10, 20, 30, 40}));
  }
}

// ---------------------------------------------------------------------------
// Invalid arrays.

TEST(TansArray, RejectsInvalidWeightTables) {
  // Every table is followed by streams that are valid under the control
  // tables ('a' 100, 'b' 156 of 256), so that only the table decides.
  TansWeights control_weights{};
  control_weights['a'] = 100;
  control_weights['b'] = 156;
  const Bytes data = TansStreams({'a', 'b', 'a', 'b', 'a', 'b'}, control_weights, 8);
  auto sparse = [](int log2_l, uint32_t c_minus_1, uint32_t e, std::vector<std::pair<uint8_t, uint32_t>> listed,
                   uint8_t last) {
    Bits b;
    b.Put(0, 1).Put(uint32_t(log2_l - 8), 2).Put(0, 1).Put(c_minus_1, 3).Put(e, 4);
    for (auto [sym, inc] : listed) b.Put(sym, 8).Put(inc, int(e));
    return b.Put(last, 8).Done();
  };
  const Bytes control = sparse(8, 0, 8, {{'a', 100}}, 'b');  // 100 + 156
  ASSERT_GE(DecodeTans(Concat({control, data}), 6).first, 0);
  // Run form over 'a' and 'b' (n = 2, one run from 'a': start 97 is prefix 5
  // and value 34 in 6 bits, run count 1 in 2 bits), k = 7: with unary u,
  // v = (7 + u bits) + 2^(7+u) - 2^7, above 2 * (6 >> 2) so taken as is:
  // weight v + 1. 'a' = 99 + 1, 'b' = 27 + 128 + 1.
  auto runs = [](uint32_t unary_a, uint32_t unary_b, uint32_t bits_a, uint32_t bits_b, uint32_t n_minus_1 = 1) {
    return Bits()
        .Put(0, 1)
        .Put(0, 2)
        .Put(1, 1)
        .Put(7, 3)
        .Put(n_minus_1, 8)
        .Put(1, 2)
        .Unary(unary_a)
        .Unary(unary_b)
        .Unary(5)
        .Put(34, 6)
        .Put(bits_a, int(7 + unary_a))
        .Put(bits_b, int(7 + unary_b))
        .Done();
  };
  ASSERT_GE(DecodeTans(Concat({runs(0, 1, 99, 27), data}), 6).first, 0);  // 100 + 156

  struct Case {
    const char* name;
    Bytes header;
  } cases[] = {
      {"first bit 1", Concat({Bytes{0x80}, Bytes(control.begin() + 1, control.end())})},
      {"increment width 0", sparse(8, 0, 0, {{'a', 0}}, 'b')},
      {"increment width above a", sparse(8, 0, 9, {{'a', 100}}, 'b')},
      {"weight 0", sparse(8, 1, 8, {{'a', 0}, {'c', 100}}, 'b')},
      {"symbol listed twice", sparse(8, 1, 8, {{'a', 50}, {'a', 10}}, 'b')},
      {"last symbol listed before", sparse(8, 0, 8, {{'a', 100}}, 'a')},
      {"last weight below the previous", sparse(8, 0, 8, {{'a', 129}}, 'b')},
      {"listed weights already L", sparse(8, 1, 8, {{'a', 128}, {'c', 0}}, 'b')},
      {"listed weights beyond L", sparse(8, 1, 8, {{'a', 128}, {'c', 1}}, 'b')},
      {"run form with one symbol", runs(0, 1, 99, 27, 0)},
      {"run form weights short of L", runs(0, 1, 99, 26)},
      {"run form weights beyond L", runs(0, 1, 99, 28)},
      {"run form h above 15", runs(9, 1, 99, 27)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeTans(Concat({c.header, data}), 6).first, -1);
  }
}

TEST(TansArray, RejectsBadSizesStatesAndStreams) {
  const Bytes data = TextLike(3000, 7);
  const TansWeights weights = TansWeightsFor(data, 10);
  const Bytes payload = TansPayload(data, weights, 10, WeightForm::kRuns);
  ASSERT_EQ(DecodeTans(payload, data.size()).second, data);

  EXPECT_EQ(DecodeTans(Concat({payload, Bytes{0}}), data.size()).first, -1);  // streams do not meet
  EXPECT_EQ(DecodeTans(Bytes(payload.begin(), payload.end() - 1), data.size()).first, -1);
  // The table needs 8 * 1024 bytes of scratch at a 16-byte boundary.
  EXPECT_EQ(DecodeTans(payload, data.size(), 8 * 1024).second, data);
  EXPECT_EQ(DecodeTans(payload, data.size(), 8 * 1024 - 1).first, -1);

  // Too small: a payload below 8 bytes, an output below 5, no data byte.
  const Bytes header =
      Bits().Put(0, 1).Put(0, 2).Put(0, 1).Put(0, 3).Put(8, 4).Put('a', 8).Put(128, 8).Put('b', 8).Done();
  EXPECT_EQ(DecodeTans(Concat({header, Bytes{1, 2}}), 5).first, -1);
  EXPECT_EQ(DecodeTans(Concat({header, Bytes{1, 2, 3, 4, 5}}), 4).first, -1);
  EXPECT_EQ(DecodeTans(Concat({header, Bytes(5, 0)}), 5).first, Size(header) + 5);
  // A header of 8 bytes or more with nothing behind it: nine symbols.
  TansWeights nine{};
  for (int s = 1; s <= 9; ++s) nine[s] = s == 9 ? 32 : 28;
  MsbBitWriter w9;
  w9.Write(0, 3);
  WriteTansSparse(w9, nine, 8);
  const Bytes header9 = w9.Finish();
  ASSERT_GE(header9.size(), 8u);
  EXPECT_EQ(DecodeTans(header9, 5).first, -1);
  EXPECT_EQ(DecodeTans(Concat({header9, Bytes(5, 0)}), 5).second, Bytes(5, 0));

  // A final state of 256 or more: L = 512, nine-bit states.
  const Bytes header512 =
      Bits().Put(0, 1).Put(1, 2).Put(0, 1).Put(0, 3).Put(9, 4).Put('a', 8).Put(256, 9).Put('b', 8).Done();
  auto states = [](uint32_t last) {
    LsbBitWriter fwd, bwd;
    for (uint32_t s : {1u, 2u, last}) fwd.Write(s, 9);  // states 0, 2, 4
    for (uint32_t s : {3u, 4u}) bwd.Write(s, 9);        // states 1, 3
    return Concat({fwd.Finish(), Reversed(bwd.Finish())});
  };
  EXPECT_EQ(DecodeTans(Concat({header512, states(255)}), 5).second, (Bytes{1, 3, 2, 4, 255}));
  EXPECT_EQ(DecodeTans(Concat({header512, states(256)}), 5).first, -1);
}

TEST(TansArray, DecodesThroughByteArrayHeaders) {
  const Bytes data = TextLike(40000, 8);
  const Bytes array =
      CodedArray(kArrayTans, data.size(), TansPayload(data, TansWeightsFor(data, 11), 11, WeightForm::kRuns));
  ArrayResult r = DecodeArray(array, data.size());
  EXPECT_EQ(r.used, Size(array));
  EXPECT_EQ(r.out, data);
  // At the scratch start the table goes behind the output.
  EXPECT_EQ(DecodeArrayIntoScratch(array, data.size()).out, data);
  EXPECT_EQ(DecodeArrayIntoScratch(array, data.size(), data.size() + 16 + 8 * 2048).out, data);
  EXPECT_EQ(DecodeArrayIntoScratch(array, data.size(), data.size() + 8 * 2048 - 1).used, -1);
}

}  // namespace
}  // namespace tess_test
