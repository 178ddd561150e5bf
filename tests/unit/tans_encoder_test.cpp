// The tANS encoder: the table size, the weights and both table forms byte
// for byte, the cost checks and the room it needs, and round trips through
// the decoder at every phase of the ten-symbol groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "codec/decode/entropy/tans_decoder.h"
#include "codec/encode/entropy/byte_histogram.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/tans_encoder.h"
#include "support/array_decode.h"
#include "unit/entropy_sources.h"

namespace tess_test {
namespace {

struct TansResult {
  int32_t len = -1;
  Bytes payload;
  float cost = 0.0f;
};

// Encodes into a block of exactly `room` bytes (default: plenty).
TansResult EncodeTans(const Bytes& src, float bar = tess::kNoResultCost, size_t room = 0,
                      float speed_tradeoff = 0.05f) {
  if (room == 0) room = src.size() + 64;
  tess::ByteHistogram h;
  tess::CountBytes(src.data(), src.size(), &h);
  const tess::ByteHistogram before = h;
  std::unique_ptr<uint8_t[]> dst(new uint8_t[room]);
  TansResult r;
  r.cost = bar;
  r.len = tess::EncodeTansArray(dst.get(), dst.get() + room, src.data(), int32_t(src.size()), h, speed_tradeoff,
                                &r.cost);
  EXPECT_EQ(0, std::memcmp(&before, &h, sizeof(h)));
  if (r.len > 0) r.payload.assign(dst.get(), dst.get() + r.len);
  return r;
}

// Decodes with the payload, output and scratch in blocks of exactly their
// sizes.
Bytes DecodeTans(const Bytes& payload, size_t out_size) {
  std::unique_ptr<uint8_t[]> src(new uint8_t[payload.size()]);
  std::copy(payload.begin(), payload.end(), src.get());
  std::unique_ptr<uint8_t[]> out(new uint8_t[out_size]);
  constexpr size_t kScratch = 8 * 2048 + 16;
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[kScratch]);
  const int32_t r = tess::DecodeTansArray(src.get(), src.get() + payload.size(), out.get(), out.get() + out_size,
                                          scratch.get(), scratch.get() + kScratch);
  EXPECT_EQ(r, int32_t(payload.size()));
  return Bytes(out.get(), out.get() + out_size);
}

Bytes Repeat(const std::string& unit, int times, const std::string& tail) {
  Bytes b;
  for (int i = 0; i < times; i++) b.insert(b.end(), unit.begin(), unit.end());
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

struct PinnedCase {
  const char* name;
  Bytes src;
  Bytes head;  // the first payload bytes (the whole payload when it is short)
  int32_t len;
  float cost;
};

TEST(TansEncoder, PinnedPayloads) {
  const PinnedCase cases[] = {
      // 27 coded bytes: L = 256, the sparse table of two values.
      {"two values", Repeat("a", 16, std::string(16, 'b')),
       {0x00, 0xEC, 0x5A, 0x18, 0x40, 0x0C, 0x48, 0x48, 0x9E, 0x07, 0x07, 0xE1, 0x48, 0x89}, 14, 105.60592f},
      // Seven values: the largest sparse table; weights A-C 36, D-G 37.
      {"seven values", Repeat("ABCDEFG", 50, "AAAAA"),
       {0x0A, 0xC8, 0x32, 0x21, 0x00, 0x86, 0x02, 0x20, 0x28, 0xA0, 0x23, 0x00, 0x8E}, 144, 301.80713f},
      // Nine values: the run form; weights A-D 29, E-I 28.
      {"nine values", Repeat("ABCDEFGHI", 40, "AAAAA"),
       {0x1A, 0x10, 0x3F, 0xF0, 0x42, 0xE7, 0x39, 0xCD, 0xEF, 0x7B, 0xD8}, 160, 325.79221f},
  };
  for (const PinnedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TansResult r = EncodeTans(c.src);
    ASSERT_EQ(r.len, c.len);
    EXPECT_EQ(Bytes(r.payload.begin(), r.payload.begin() + ptrdiff_t(c.head.size())), c.head);
    EXPECT_FLOAT_EQ(r.cost, c.cost);
    EXPECT_EQ(DecodeTans(r.payload, c.src.size()), c.src);
  }
}

TEST(TansEncoder, SevenValuesTakeTheSparseFormAndEightTheRunForm) {
  for (uint8_t values : {7, 8}) {
    Bytes src(400);
    for (size_t i = 0; i < src.size(); i++) src[i] = uint8_t('A' + i % values);
    const TansResult r = EncodeTans(src);
    ASSERT_GT(r.len, 0);
    // 0, then L_bits - 8 = 0 in two bits, then the form bit.
    EXPECT_EQ(r.payload[0], values == 7 ? 0x0A : 0x1A);
    EXPECT_EQ(DecodeTans(r.payload, src.size()), src);
  }
}

TEST(TansEncoder, ShortSourcesAndLowBarsFail) {
  const Bytes two = Repeat("a", 16, std::string(16, 'b'));
  EXPECT_EQ(EncodeTans(Bytes(two.begin(), two.begin() + 31)).len, -1);
  EXPECT_EQ(EncodeTans(Repeat("a", 40, "")).len, -1);  // a single value
  const TansResult r = EncodeTans(two);
  ASSERT_EQ(r.len, 14);
  // Its own cost is not beaten; just above it is.
  EXPECT_EQ(EncodeTans(two, r.cost).len, -1);
  EXPECT_EQ(EncodeTans(two, std::nextafter(r.cost, 1e9f)).len, 14);
}

TEST(TansEncoder, NeedsEightBytesOfRoomBehindThePayload) {
  const Bytes src = Repeat("ABCDEFG", 50, "AAAAA");
  const TansResult full = EncodeTans(src);
  ASSERT_GT(full.len, 0);
  EXPECT_EQ(EncodeTans(src, tess::kNoResultCost, size_t(full.len) + 7).len, -1);
  const TansResult tight = EncodeTans(src, tess::kNoResultCost, size_t(full.len) + 8);
  EXPECT_EQ(tight.payload, full.payload);
  EXPECT_EQ(tight.cost, full.cost);
}

TEST(TansEncoder, RoundTrips) {
  std::vector<std::pair<std::string, Bytes>> sources;
  // Every phase of the ten-symbol groups, at several table sizes.
  for (size_t base : {40, 300, 1000, 5000}) {
    for (size_t k = 0; k < 10; k++) {
      uint32_t x = uint32_t(base + k);
      Bytes b(base + k);
      for (uint8_t& v : b) v = "eeeeetttaaoinshrdlu"[NextRandom(x) % 19];
      sources.push_back({"phase " + std::to_string(base + k), b});
    }
  }
  // A value that occurs only in the last five bytes, above all others: no
  // weight, and the table's range ends below it.
  Bytes tail_only = Repeat("abcab", 20, "zzzzz");
  sources.push_back({"tail only", tail_only});
  tail_only.back() = 'a';
  sources.push_back({"tail only, largest first", tail_only});
  // One value so dominant that the rounded weights overshoot: decrements.
  Bytes dominant(4000, 'x');
  for (size_t i = 0; i < dominant.size(); i += 37) dominant[i] = uint8_t(i % 200);
  sources.push_back({"dominant", dominant});
  // Many rare values: weights of 1 at the end of the table.
  sources.push_back({"text", TextLike(20000, 3)});
  // Noise over all 256 values: the run form with every value present (no
  // run list), larger than its source.
  sources.push_back({"all values", RandomBytes(3000, 7)});
  for (const auto& [name, src] : sources) {
    SCOPED_TRACE(name);
    const TansResult r = EncodeTans(src, tess::kNoResultCost, 2 * src.size() + 1024, 0.0f);
    ASSERT_GT(r.len, 0);
    EXPECT_EQ(DecodeTans(r.payload, src.size()), src);
  }
}

}  // namespace
}  // namespace tess_test
