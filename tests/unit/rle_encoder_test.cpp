// The run-length encoder: which commands it picks for runs and literals, the
// entropy-coded literal part, and round trips through the decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "codec/decode/entropy/rle_decoder.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/rle_encoder.h"
#include "codec/encode/entropy/time_models.h"
#include "support/array_decode.h"
#include "support/array_writer.h"
#include "unit/entropy_sources.h"

namespace tess_test {
namespace {

struct RleResult {
  int32_t len = -1;
  float cost = 0.0f;
  Bytes payload;
};

RleResult EncodeRle(const Bytes& src, uint32_t flags, float speed_tradeoff = 0.05f, size_t capacity = 0) {
  if (capacity == 0) capacity = src.size() + 64;
  std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
  RleResult r;
  r.cost = -1.0f;
  r.len = tess::EncodeRleArray(out.get(), out.get() + capacity, src.data(), int32_t(src.size()), speed_tradeoff,
                               &r.cost, flags, 4);
  if (r.len > 0) r.payload.assign(out.get(), out.get() + r.len);
  return r;
}

Bytes Cat(std::initializer_list<Bytes> parts) { return Concat(parts); }

// n bytes without any three equal in a row and without zeros.
Bytes Literals(size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(1 + (first + i) % 250);
  return b;
}

// Decodes the payload alone (its length may exceed the source's, which no
// array header allows) into a block of exactly the source's size.
void ExpectRoundTrip(const Bytes& payload, const Bytes& src) {
  std::unique_ptr<uint8_t[]> out(new uint8_t[src.size()]);
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[kFullScratch]);
  const int32_t used = tess::DecodeRleArray(/*depth=*/0, payload.data(), payload.data() + payload.size(), out.get(),
                                            out.get() + src.size(), scratch.get(), scratch.get() + kFullScratch);
  ASSERT_EQ(used, int32_t(payload.size()));
  EXPECT_EQ(Bytes(out.get(), out.get() + src.size()), src);
}

// Payloads are 0, the literals, then the commands, the first command at the
// end: a two-byte command's first byte is the last byte.
TEST(RleEncoder, CommandChoice) {
  const Bytes tail = Literals(19, 100);
  struct Case {
    const char* name;
    Bytes src;
    Bytes literals;
    Bytes commands;  // in address order
  } cases[] = {
      // run_hi 2, run_lo 44: medium(44, 5) then long run m = 2.
      {"300-byte run after 5 literals", Cat({Literals(5), Bytes(300, 0)}), Literals(5), {0x01, 0x09, 0x05, 0x1B}},
      // fifteen literals, then medium(20, 55).
      {"70 literals before a 20-byte run", Cat({Literals(70), Bytes(20, 0)}), Literals(70), {0x37, 0x15, 0x00}},
      // long run m = 0x700, then m = 1.
      {"two long runs", Bytes(0x700 * 128 + 128, 0), {}, {0x00, 0x09, 0xFF, 0x0F}},
      // the last 18 bytes never start a run: literals and medium(0, 18).
      {"18 bytes", Bytes(18, 0), Bytes(18, 0), {0x12, 0x10}},
      // 7 bytes of a new value stay literals.
      {"7-byte new run", Cat({{1, 2}, Bytes(7, 'A'), tail}), Cat({{1, 2}, Bytes(7, 'A'), tail}), {0x1C, 0x10}},
      // 8 bytes get a set-run-byte command (the byte goes first among the
      // literals), then short(8, 2).
      {"8-byte new run", Cat({{1, 2}, Bytes(8, 'A'), tail}), Cat({{'A', 1, 2}, tail}), {0x13, 0x10, 0x8D, 0x01}},
      // 3 bytes of the current run byte are a run: short(3, 2).
      {"3-byte current run", Cat({{1, 2}, Bytes(3, 0), tail}), Cat({{1, 2}, tail}), {0x13, 0x10, 0x3D}},
      // 20 literals allow short forms only up to a 15-byte run: medium(25, 20).
      {"20 literals and a 25-byte run", Cat({Literals(20), Bytes(25, 0)}), Literals(20), {0x54, 0x16}},
      // 10 literals and a 25-byte run: short(12, 10), short(13, 0).
      {"10 literals and a 25-byte run", Cat({Literals(10), Bytes(25, 0)}), Literals(10), {0xDF, 0xC5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RleResult r = EncodeRle(c.src, 0x04);
    ASSERT_GT(r.len, 0);
    EXPECT_EQ(r.payload, Cat({{0}, c.literals, c.commands}));
    EXPECT_EQ(r.cost, float(r.len) + tess::TimeRle(int32_t(c.src.size())) * 0.05f + 5.0f);
    ExpectRoundTrip(r.payload, c.src);
  }
}

TEST(RleEncoder, EqualLiteralsBecomeAFillArray) {
  // n groups of one 'A' and three zeros (a run of the current run byte),
  // closed by a long run: the literals are n 'A's. A fill array of them has
  // the 3-byte header up to 1025 literals and the 5-byte one above.
  for (size_t n : {32, 1025, 1026}) {
    SCOPED_TRACE(n);
    Bytes src;
    for (size_t i = 0; i < n; i++) src.insert(src.end(), {'A', 0, 0, 0});
    src.insert(src.end(), 40, 0);
    RleResult r = EncodeRle(src, 0x0C);
    ASSERT_GT(r.len, 0);
    const Bytes fill = n <= 1025 ? CodedArray(kArrayRle, n, {'A'}, HeaderForm::kShort)
                                 : CodedArray(kArrayRle, n, {'A'}, HeaderForm::kLong);
    EXPECT_EQ(fill.size(), n <= 1025 ? 4u : 6u);
    EXPECT_EQ(Bytes(r.payload.begin(), r.payload.begin() + fill.size()), fill);
    ExpectRoundTrip(r.payload, src);

    // Without the flag the literals stay raw behind a 0.
    RleResult raw = EncodeRle(src, 0x04);
    EXPECT_EQ(raw.payload[0], 0);
    EXPECT_EQ(raw.len, r.len - int32_t(fill.size()) + 1 + int32_t(n));
  }
}

TEST(RleEncoder, EverySourceRoundTrips) {
  for (const NamedSource& s : EncoderSources()) {
    for (uint32_t flags : {0x04u, 0x0Cu, 0x4Du}) {
      SCOPED_TRACE(s.name + " flags " + std::to_string(flags));
      RleResult r = EncodeRle(s.data, flags);
      ASSERT_GT(r.len, 0);
      if (s.data.empty()) continue;  // the decoder needs at least one output byte
      ExpectRoundTrip(r.payload, s.data);
    }
  }
}

TEST(RleEncoder, TooSmallBufferFailsAndKeepsTheCost) {
  const Bytes src = Cat({Literals(200), Bytes(300, 0), Literals(100)});
  const int32_t len = EncodeRle(src, 0x04).len;
  ASSERT_GT(len, 0);
  // Every room check keeps some slack: the exact length is never enough.
  for (size_t capacity : {size_t(1), size_t(50), size_t(len)}) {
    SCOPED_TRACE(capacity);
    RleResult r = EncodeRle(src, 0x04, 0.05f, capacity);
    EXPECT_EQ(r.len, -1);
    EXPECT_EQ(r.cost, -1.0f);
  }
}

// The bar lets the encoder give up before coding its literals, and only when
// its result could not have beaten the bar: any bar above the cost it
// reaches without one leaves the result as it was.
TEST(RleEncoder, BarStopsOnlyResultsThatCannotBeatIt) {
  Bytes runs = RandomBytes(6000, 11, 40);
  for (size_t i = 0; i + 40 < runs.size(); i += 50) std::fill_n(runs.begin() + i, 4 + i % 37, runs[i]);
  const std::pair<const char*, Bytes> sources[] = {
      {"no runs", RandomBytes(6000, 12, 40)},
      {"runs", runs},
      {"text", TextLike(9000, 13)},
  };
  for (const auto& source : sources) {
    const Bytes& src = source.second;
    for (float speed_tradeoff : {0.05f, 0.0f}) {
      SCOPED_TRACE(std::string(source.first) + " " + std::to_string(speed_tradeoff));
      auto encode = [&](float bar) {
        const size_t capacity = src.size() + 64;
        std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
        RleResult r;
        r.cost = tess::kNoResultCost;
        r.len = tess::EncodeRleArray(out.get(), out.get() + capacity, src.data(), int32_t(src.size()), speed_tradeoff,
                                     &r.cost, 0x0C, 4, nullptr, bar);
        if (r.len > 0) r.payload.assign(out.get(), out.get() + r.len);
        return r;
      };
      const RleResult free = encode(tess::kNoResultCost);
      ASSERT_GT(free.len, 0);
      ASSERT_NE(free.payload[0], 0) << "the literals should be coded";
      for (float bar : {std::nextafter(free.cost, tess::kNoResultCost), free.cost, free.cost - 4.0f}) {
        const RleResult r = encode(bar);
        if (r.len < 0) {
          EXPECT_LE(bar, free.cost);
          continue;
        }
        EXPECT_EQ(r.cost, free.cost);
        EXPECT_EQ(r.payload, free.payload);
      }
      EXPECT_EQ(encode(std::nextafter(free.cost, tess::kNoResultCost)).payload, free.payload);
    }
  }
}

}  // namespace
}  // namespace tess_test
