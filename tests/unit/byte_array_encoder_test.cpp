// The byte-array encoder: the method choice, the fill and stored forms, the
// short headers, and round trips of everything it writes through the
// decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "codec/common/byte_array_format.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "support/array_decode.h"
#include "unit/entropy_sources.h"

namespace tess_test {
namespace {

constexpr float kNoBar = tess::kNoResultCost;

struct Encoded {
  int32_t len = -1;
  Bytes bytes;
  float cost = 0.0f;
};

// Encodes into a heap block of exactly `capacity` bytes (default: room for
// the stored form) so that AddressSanitizer sees any write past dst_end.
Encoded Encode(const Bytes& src, uint32_t flags, float speed_tradeoff, int32_t level, float bar = kNoBar,
               size_t capacity = 0, bool compact = false) {
  if (capacity == 0) capacity = src.size() + 5;
  std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity]);
  Encoded e;
  e.cost = bar;
  e.len = compact ? tess::EncodeByteArrayCompact(dst.get(), dst.get() + capacity, src.data(), int32_t(src.size()),
                                                 flags, speed_tradeoff, level, &e.cost)
                  : tess::EncodeByteArray(dst.get(), dst.get() + capacity, src.data(), int32_t(src.size()), flags,
                                          speed_tradeoff, level, &e.cost, nullptr);
  if (e.len > 0) e.bytes.assign(dst.get(), dst.get() + e.len);
  return e;
}

uint32_t TypeOf(const Bytes& array) { return (array[0] >> 4) & 7; }

// The encoder settings of the codecs: Kestrel (levels 5+, 3-4, 2-), the raw
// variant, Falcon 1, the bundle writer's flags without the one-byte fill,
// and every method at once.
struct Setting {
  uint32_t flags;
  int32_t level;
  float speed_tradeoff;
};
constexpr Setting kSettings[] = {
    {0xCD, 4, 0.05f}, {0xDF, 6, 0.05f}, {0xC1, 2, 0.05f}, {0x80, 4, 0.05f},
    {0xC9, 1, 0.3f},  {0x4D, 4, 0.0f},  {0xCD, 4, 2.0f},
    // Falcon and Condor at their highest levels: tANS, splits, intervals.
    {0xFF, 7, 0.01f}, {0xFF, 9, 0.0025f},
};

TEST(ByteArrayEncoder, EverySourceAndSettingRoundTrips) {
  for (const NamedSource& s : EncoderSources()) {
    for (const Setting& st : kSettings) {
      SCOPED_TRACE(s.name + " flags " + std::to_string(st.flags) + " level " + std::to_string(st.level) +
                   " tradeoff " + std::to_string(st.speed_tradeoff));
      Encoded e = Encode(s.data, st.flags, st.speed_tradeoff, st.level);
      if (s.data.size() >= 0x40000 && e.len < 0) continue;  // nothing beats the data, and it cannot be stored
      ASSERT_GT(e.len, 0);
      ArrayResult r = DecodeArray(e.bytes, s.data.size());
      ASSERT_EQ(r.used, e.len);
      ASSERT_EQ(r.out, s.data);
      // A stored result costs its length; anything else must have beaten it.
      if (TypeOf(e.bytes) == tess::kArrayStored)
        EXPECT_EQ(e.cost, float(e.len));
      else
        EXPECT_LT(e.cost, float(s.data.size() + 3));

      Encoded c = Encode(s.data, st.flags, st.speed_tradeoff, st.level, kNoBar, 0, /*compact=*/true);
      ASSERT_GT(c.len, 0);
      EXPECT_LE(c.len, e.len);
      EXPECT_FLOAT_EQ(c.cost, e.cost - float(e.len - c.len));
      r = DecodeArray(c.bytes, s.data.size());
      ASSERT_EQ(r.used, c.len);
      ASSERT_EQ(r.out, s.data);
    }
  }
}

TEST(ByteArrayEncoder, CompressibleSourcesAreCoded) {
  for (const char* name : {"two symbols", "text", "binary", "fibonacci", "0x20000 text"}) {
    for (const NamedSource& s : EncoderSources()) {
      if (s.name != name) continue;
      SCOPED_TRACE(s.name);
      Encoded e = Encode(s.data, 0xCD, 0.05f, 4);
      ASSERT_GT(e.len, 0);
      EXPECT_NE(TypeOf(e.bytes), tess::kArrayStored);
      EXPECT_LT(e.len, int32_t(s.data.size()));
    }
  }
}

// A result must be strictly cheaper than the caller's bar: with its own cost
// as the bar the same array fails. A bar a little higher gives the same
// bytes (the size estimates behind the early checks are a few bytes above
// the exact sizes).
TEST(ByteArrayEncoder, BarMustBeBeatenStrictly) {
  for (const NamedSource& s : EncoderSources()) {
    if (s.data.size() <= 32 || s.data.size() >= 0x40000) continue;
    SCOPED_TRACE(s.name);
    Encoded e = Encode(s.data, 0xCD, 0.05f, 4);
    ASSERT_GT(e.len, 0);
    EXPECT_EQ(Encode(s.data, 0xCD, 0.05f, 4, e.cost).len, -1);
    Encoded again = Encode(s.data, 0xCD, 0.05f, 4, e.cost + 16.0f);
    EXPECT_EQ(again.bytes, e.bytes);
    EXPECT_EQ(again.cost, e.cost);
  }
}

TEST(ByteArrayEncoder, ShortSourcesAreAlwaysStored) {
  // Up to 32 bytes the stored form is written whatever the bar; its cost is
  // the stored length.
  Encoded e = Encode(Bytes(32, 7), 0xCD, 0.05f, 4, /*bar=*/1.0f);
  ASSERT_EQ(e.len, 35);
  EXPECT_EQ(e.cost, 35.0f);
  EXPECT_EQ(Bytes(e.bytes.begin(), e.bytes.begin() + 3), (Bytes{0, 0, 32}));

  e = Encode(Bytes(33, 7), 0xCD, 0.05f, 4);
  ASSERT_EQ(e.len, 6);
  EXPECT_EQ(TypeOf(e.bytes), tess::kArrayRle);
}

TEST(ByteArrayEncoder, FillArrays) {
  // With the one-byte fill flag: a run-length array whose payload is the
  // byte; without it, a one-symbol Huffman table and no streams.
  const uint8_t b = 0xA7;
  Encoded e = Encode(Bytes(1000, b), 0xCD, 0.05f, 4);
  EXPECT_EQ(e.bytes, (Bytes{0x30, 0x0F, 0x9C, 0x00, 0x01, b}));

  e = Encode(Bytes(1000, b), 0x4D, 0.05f, 4);
  EXPECT_EQ(e.bytes, (Bytes{0x20, 0x0F, 0x9C, 0x00, 0x03, 0x00, uint8_t(0x40 | (b >> 2)), uint8_t(b << 6)}));
  ArrayResult r = DecodeArray(e.bytes, 1000);
  EXPECT_EQ(r.out, Bytes(1000, b));

  // The fill path never falls back to the stored form: a bar it cannot beat
  // fails.
  EXPECT_EQ(Encode(Bytes(1000, b), 0xCD, 0.05f, 4, /*bar=*/6.0f).len, -1);

  // Below 6 bytes a fill is stored (only reachable with a histogram).
  tess::ByteHistogram h{};
  h.count[b] = 5;
  const Bytes five(5, b);
  uint8_t dst[16];
  float cost = kNoBar;
  EXPECT_EQ(tess::EncodeByteArrayWithHistogram(dst, dst + 16, five.data(), 5, h, 0xCD, 0.05f, 4, &cost), 8);
  EXPECT_EQ(cost, 8.0f);
}

TEST(ByteArrayEncoder, FlatSourceBelowLevel3IsStoredWithoutTrying) {
  // 1000 bytes, every count below 1000 >> 7 = 7: no method is tried.
  Bytes src(1000);
  for (size_t i = 0; i < src.size(); i++) src[i] = uint8_t(i * 97 % 200);
  Encoded e = Encode(src, 0xCD, 0.05f, 2);
  EXPECT_EQ(e.len, 1003);
  EXPECT_EQ(e.cost, 1003.0f);
  // The stored form needs a bar above its cost.
  EXPECT_EQ(Encode(src, 0xCD, 0.05f, 2, 1003.0f).len, -1);
  EXPECT_EQ(Encode(src, 0xCD, 0.05f, 2, 1003.5f).len, 1003);
}

TEST(ByteArrayEncoder, IncompressibleArraysOf0x40000BytesFail) {
  const Bytes src = RandomBytes(0x40000, 11);
  EXPECT_EQ(Encode(src, 0xCD, 0.05f, 4).len, -1);
  // One byte less can still be stored.
  EXPECT_EQ(Encode(Bytes(src.begin(), src.end() - 1), 0xCD, 0.05f, 4).len, 0x3FFFF + 3);
}

TEST(ByteArrayEncoder, TooLittleRoomFails) {
  const Bytes src = TextLike(5000, 12);
  EXPECT_EQ(Encode(src, 0xCD, 0.05f, 4, kNoBar, src.size() + 4).len, -1);
  EXPECT_GT(Encode(src, 0xCD, 0.05f, 4, kNoBar, src.size() + 5).len, 0);
}

TEST(ByteArrayEncoder, HistogramOutOnlyForLongerArrays) {
  const Bytes src = TextLike(100, 13);
  tess::ByteHistogram h;
  std::fill(std::begin(h.count), std::end(h.count), 77u);
  uint8_t dst[200];
  float cost = kNoBar;
  ASSERT_GT(tess::EncodeByteArray(dst, dst + 200, src.data(), 32, 0xCD, 0.05f, 4, &cost, &h), 0);
  EXPECT_EQ(h.count[0], 77u);
  cost = kNoBar;
  ASSERT_GT(tess::EncodeByteArray(dst, dst + 200, src.data(), 100, 0xCD, 0.05f, 4, &cost, &h), 0);
  tess::ByteHistogram expected;
  tess::CountBytes(src.data(), src.size(), &expected);
  EXPECT_TRUE(std::equal(std::begin(h.count), std::end(h.count), std::begin(expected.count)));
}

// ---------------------------------------------------------------------------
// Split arrays.

// A bar of 1 cannot be beaten by anything, but it does not bind the split.
Encoded EncodeSplit(const Bytes& src, int32_t split_pos, float bar = 1.0f) {
  const size_t capacity = src.size() + 16;
  std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity]);
  Encoded e;
  e.cost = bar;
  e.len = tess::EncodeByteArraySplit(dst.get(), dst.get() + capacity, src.data(), int32_t(src.size()), 0xCD, 0.05f,
                                     4, &e.cost, nullptr, split_pos);
  if (e.len > 0) e.bytes.assign(dst.get(), dst.get() + e.len);
  return e;
}

TEST(ByteArrayEncoder, SplitWhenThePartsDiffer) {
  // Text, then bytes from a small disjoint alphabet: two codes beat one.
  Bytes src = TextLike(5000, 15);
  for (uint8_t b : RandomBytes(3000, 16, 6)) src.push_back(uint8_t(0xF0 + b));
  Encoded e = EncodeSplit(src, 5000);
  ASSERT_GT(e.len, 0);
  EXPECT_EQ(TypeOf(e.bytes), tess::kArraySplit);
  EXPECT_EQ(e.bytes[5], 2);
  EXPECT_LT(e.cost, Encode(src, 0xCD, 0.05f, 4).cost);
  ArrayResult r = DecodeArray(e.bytes, src.size());
  EXPECT_EQ(r.used, e.len);
  EXPECT_EQ(r.out, src);

  // Where the statistics do not change, the whole array wins.
  const Bytes text = TextLike(8000, 17);
  e = EncodeSplit(text, 4000);
  Encoded whole = Encode(text, 0xCD, 0.05f, 4);
  EXPECT_EQ(e.bytes, whole.bytes);
  EXPECT_EQ(e.cost, whole.cost);

  // No split at either end or for short arrays: the whole array, under the
  // caller's bar.
  EXPECT_EQ(EncodeSplit(src, 0).len, -1);
  EXPECT_EQ(EncodeSplit(src, int32_t(src.size()), kNoBar).bytes, Encode(src, 0xCD, 0.05f, 4).bytes);
  EXPECT_EQ(EncodeSplit(Bytes(src.begin(), src.begin() + 32), 16).len, 35);
}

// ---------------------------------------------------------------------------
// Short headers.

TEST(CompactArrayHeader, StoredArraysUpTo4095Bytes) {
  for (int32_t n : {0, 4095, 4096}) {
    SCOPED_TRACE(n);
    const Bytes src = RandomBytes(size_t(n), 14);
    Bytes buf(size_t(n) + 3);
    ASSERT_EQ(tess::WriteStoredArray(buf.data(), buf.data() + buf.size(), src.data(), n), n + 3);
    float cost = float(n + 3);
    const int32_t len = tess::CompactArrayHeader(buf.data(), n + 3, &cost);
    if (n <= 4095) {
      EXPECT_EQ(len, n + 2);
      EXPECT_EQ(cost, float(n + 2));
      EXPECT_EQ(buf[0], 0x80 | (n >> 8));
    } else {
      EXPECT_EQ(len, n + 3);
      EXPECT_EQ(cost, float(n + 3));
    }
    ArrayResult r = DecodeArray(Bytes(buf.begin(), buf.begin() + len), size_t(n));
    EXPECT_EQ(r.used, len);
    EXPECT_EQ(r.out, src);
  }
}

TEST(CompactArrayHeader, CodedArraysNeedBothTenBitFields) {
  struct Case {
    int32_t payload, decoded, expected_len;
  } cases[] = {
      {1023, 2047, 1026},  // q = 1023
      {1023, 2048, 1028},  // q = 1024: stays long
      {1024, 1500, 1029},  // payload above 1023: stays long
      {1, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decoded);
    Bytes buf(size_t(c.payload) + 5);
    for (int32_t i = 0; i < c.payload; i++) buf[size_t(5 + i)] = uint8_t(i * 31);
    const Bytes payload(buf.begin() + 5, buf.end());
    tess::WriteArrayHeader(buf.data(), tess::kArrayHuffman3, c.decoded, c.payload);
    float cost = 100.0f;
    const int32_t len = tess::CompactArrayHeader(buf.data(), c.payload + 5, &cost);
    EXPECT_EQ(len, c.expected_len);
    EXPECT_EQ(cost, 100.0f - float(c.payload + 5 - len));
    EXPECT_EQ(Bytes(buf.begin() + (len - c.payload), buf.begin() + len), payload);
    if (len == c.payload + 3) {
      const uint32_t q = uint32_t(c.decoded - c.payload - 1);
      EXPECT_EQ(buf[0], 0xA0 | (q >> 6));
      EXPECT_EQ(((buf[1] << 8 | buf[2]) & 0x3FF), c.payload);
    }
  }
}

TEST(WriteArrayHeader, LongCodedHeaderFields) {
  Bytes buf(5 + 0x2ABCD);
  uint8_t* end = tess::WriteArrayHeader(buf.data(), 4, 0x40000, 0x2ABCD);
  EXPECT_EQ(end, buf.data() + buf.size());
  // 0 100 | 0x3FFFF | 0x2ABCD
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 5), (Bytes{0x4F, 0xFF, 0xFE, 0xAB, 0xCD}));
}

}  // namespace
}  // namespace tess_test
