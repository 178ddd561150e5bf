// The split and interval encoders: part boundaries, costs and bytes pinned
// for known inputs, the bars and the room they respect, the grouped forms,
// and round trips of every form through the decoders.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codec/common/byte_array_format.h"
#include "codec/decode/entropy/byte_array.h"
#include "codec/encode/entropy/array_group.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/byte_histogram.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/interval_arrays.h"
#include "codec/encode/entropy/multi_array_encoder.h"
#include "support/array_decode.h"
#include "unit/entropy_sources.h"

namespace tess_test {
namespace {

constexpr float kNoBar = tess::kNoResultCost;

// n bytes from `alphabet`, each picked by one xorshift32 step from seed.
Bytes G(size_t n, const std::string& alphabet, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (uint8_t& v : b) v = uint8_t(alphabet[NextRandom(x) % alphabet.size()]);
  return b;
}
Bytes G(size_t n, const Bytes& alphabet, uint32_t seed) {
  return G(n, std::string(alphabet.begin(), alphabet.end()), seed);
}

struct Encoded {
  int32_t len = -1;
  Bytes bytes;
  float cost = 0.0f;
};

Encoded EncodeMulti(const Bytes& src, int32_t level, uint32_t flags, float speed_tradeoff, float bar = kNoBar,
                    size_t room = 0) {
  if (room == 0) room = src.size() + 64;
  tess::ByteHistogram h;
  tess::CountBytes(src.data(), src.size(), &h);
  std::unique_ptr<uint8_t[]> dst(new uint8_t[room]);
  Encoded e;
  e.cost = kNoBar;
  e.len = tess::EncodeMultiArray(dst.get(), dst.get() + room, src.data(), int32_t(src.size()), h, level, flags,
                                 speed_tradeoff, bar, &e.cost);
  if (e.len > 0) e.bytes.assign(dst.get(), dst.get() + e.len);
  return e;
}

// A type 5 payload wrapped in its array header and decoded.
Bytes DecodeSplitPayload(const Bytes& payload, size_t decoded_size) {
  Bytes array(5 + payload.size());
  tess::WriteArrayHeader(array.data(), tess::kArraySplit, int32_t(decoded_size), int32_t(payload.size()));
  std::copy(payload.begin(), payload.end(), array.begin() + 5);
  const ArrayResult r = DecodeArray(array, decoded_size);
  EXPECT_EQ(r.used, int32_t(array.size()));
  return r.out;
}

// The decoded sizes of the parts of a split payload (count byte first).
std::vector<uint32_t> PartSizes(const Bytes& payload) {
  std::vector<uint32_t> sizes;
  const uint8_t* p = payload.data() + 1;
  const uint8_t* end = payload.data() + payload.size();
  for (int i = 0; i < payload[0]; i++) {
    tess::ArrayHeader h;
    if (!tess::ParseArrayHeader(p, end, &h)) return {};
    sizes.push_back(h.decoded_size);
    p += h.header_size + h.coded_size;
  }
  EXPECT_EQ(p, end);
  return sizes;
}

// Decodes a multi-array of `count` outputs with the source, an output region
// of exactly the total size and the scratch in blocks of their exact sizes.
std::vector<Bytes> DecodeMulti(const Bytes& payload, int32_t count, size_t total) {
  std::unique_ptr<uint8_t[]> src(new uint8_t[payload.size()]);
  std::copy(payload.begin(), payload.end(), src.get());
  std::unique_ptr<uint8_t[]> out(new uint8_t[total ? total : 1]);
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[kFullScratch]);
  std::vector<uint8_t*> data(static_cast<size_t>(count));
  std::vector<int32_t> sizes(static_cast<size_t>(count));
  int32_t got = -1;
  const int32_t used = tess::DecodeMultiArray(src.get(), src.get() + payload.size(), out.get(), out.get() + total,
                                              data.data(), sizes.data(), count, &got, true, scratch.get(),
                                              scratch.get() + kFullScratch);
  EXPECT_EQ(used, int32_t(payload.size()));
  std::vector<Bytes> outputs;
  if (used < 0) return outputs;
  EXPECT_EQ(size_t(got), total);
  for (int32_t i = 0; i < count; i++) outputs.emplace_back(data[size_t(i)], data[size_t(i)] + sizes[size_t(i)]);
  return outputs;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// ---------------------------------------------------------------------------
// Splits.

struct SplitCase {
  const char* name;
  Bytes src;
  std::vector<uint32_t> parts;
  int32_t len;
  float cost;
};

TEST(MultiArrayEncoder, PinnedSplits) {
  const SplitCase cases[] = {
      // 1535 bytes: the two-part search; the second and third stretch stay
      // together.
      {"two-part, 1535", Cat({G(512, "abcd", 1), G(512, "wxyz", 2), G(511, "mnop", 3)}), {512, 1023}, 542,
       633.52417f},
      // 1536 bytes: the many-part search finds all three.
      {"many-part, 1536", Cat({G(512, "abcd", 1), G(512, "wxyz", 2), G(512, "mnop", 3)}), {512, 512, 512}, 431,
       536.51044f},
      {"two-part, 1000", Cat({G(500, "abcd", 1), G(500, "wxyz", 2)}), {500, 500}, 283, 354.26218f},
      {"many-part, 5000", Cat({G(2500, "abcdef", 1), G(2500, "uvwxyz", 2)}), {2500, 2500}, 1660, 1869.68018f},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded e = EncodeMulti(c.src, 5, 0x12, 0.01f);
    ASSERT_EQ(e.len, c.len);
    EXPECT_FLOAT_EQ(e.cost, c.cost);
    EXPECT_EQ(PartSizes(e.bytes), c.parts);
    EXPECT_EQ(DecodeSplitPayload(e.bytes, c.src.size()), c.src);

    // Its own cost is not beaten; room one byte short fails.
    EXPECT_EQ(EncodeMulti(c.src, 5, 0x12, 0.01f, e.cost).len, -1);
    EXPECT_EQ(EncodeMulti(c.src, 5, 0x12, 0.01f, kNoBar, size_t(e.len) - 1).len, -1);
    const Encoded tight = EncodeMulti(c.src, 5, 0x12, 0.01f, kNoBar, size_t(e.len));
    EXPECT_EQ(tight.bytes, e.bytes);
  }
}

TEST(MultiArrayEncoder, SplitsThatCannotWin) {
  // Below 96 bytes, uniform statistics (everything merges back), and a
  // too-short part.
  EXPECT_EQ(EncodeMulti(G(95, "abcdwxyz", 1), 5, 0x12, 0.01f).len, -1);
  Bytes all16(16);
  for (int i = 0; i < 16; i++) all16[size_t(i)] = uint8_t(i);
  EXPECT_EQ(EncodeMulti(G(4096, all16, 5), 5, 0x12, 0.01f).len, -1);
  EXPECT_EQ(EncodeMulti(Cat({G(1000, "abcd", 1), G(20, "wxyz", 2)}), 5, 0x12, 0.01f).len, -1);
}

// ---------------------------------------------------------------------------
// Intervals.

Bytes TwelveBlocks() {
  Bytes b;
  for (uint32_t j = 0; j < 12; j++) {
    const Bytes blk = G(300, j % 2 == 0 ? "xyz" : "abc", j + 1);
    b.insert(b.end(), blk.begin(), blk.end());
  }
  return b;
}

TEST(MultiArrayEncoder, PinnedIntervalForm) {
  const Bytes src = TwelveBlocks();
  const Encoded e = EncodeMulti(src, 5, 0x32, 0.01f);
  ASSERT_EQ(e.len, 779);
  EXPECT_EQ(e.bytes[0], 0x82);
  EXPECT_FLOAT_EQ(e.cost, 954.33136f);
  // Two tANS sources of 1800 bytes, then the control word.
  const uint8_t* p = e.bytes.data() + 1;
  for (int i = 0; i < 2; i++) {
    tess::ArrayHeader h;
    ASSERT_TRUE(tess::ParseArrayHeader(p, e.bytes.data() + e.bytes.size(), &h));
    EXPECT_EQ(h.type, tess::kArrayTans);
    EXPECT_EQ(h.decoded_size, 1800u);
    p += h.header_size + h.coded_size;
  }
  EXPECT_EQ(p[0] | p[1] << 8, 0x800C);
  EXPECT_EQ(DecodeSplitPayload(e.bytes, src.size()), src);
  EXPECT_EQ(DecodeMulti(e.bytes, 1, src.size()), std::vector<Bytes>{src});

  // Through the byte-array encoder with the highest codec flags.
  std::unique_ptr<uint8_t[]> dst(new uint8_t[src.size() + 5]);
  float cost = kNoBar;
  const int32_t len = tess::EncodeByteArray(dst.get(), dst.get() + src.size() + 5, src.data(), int32_t(src.size()),
                                            0xFF, 0.01f, 7, &cost, nullptr);
  ASSERT_EQ(len, 784);
  EXPECT_EQ(Bytes(dst.get(), dst.get() + 6), (Bytes{0x50, 0x38, 0x3C, 0x03, 0x0B, 0x82}));
  EXPECT_EQ(DecodeArray(Bytes(dst.get(), dst.get() + len), src.size()).out, src);
}

struct GroupResult {
  int32_t len = -1;
  Bytes bytes;
  float cost = 0.0f;
};

enum class GroupForm { kIntervals, kList, kGroup };

GroupResult EncodeGroup(GroupForm form, const std::vector<Bytes>& arrays, uint32_t flags, int32_t level,
                        float bar = kNoBar, float speed_tradeoff = 0.01f) {
  std::vector<const uint8_t*> ptrs;
  std::vector<int32_t> lens;
  size_t total = 0;
  for (const Bytes& a : arrays) {
    ptrs.push_back(a.data());
    lens.push_back(int32_t(a.size()));
    total += a.size();
  }
  const size_t room = total + 8 * arrays.size() + 64;
  std::unique_ptr<uint8_t[]> dst(new uint8_t[room]);
  GroupResult r;
  r.cost = bar;
  auto fn = form == GroupForm::kIntervals ? tess::EncodeIntervalArrays
            : form == GroupForm::kList    ? tess::EncodeArrayList
                                          : tess::EncodeArrayGroup;
  r.len = fn(dst.get(), dst.get() + room, ptrs.data(), lens.data(), int32_t(arrays.size()), flags, speed_tradeoff,
             &r.cost, level);
  if (r.len > 0) r.bytes.assign(dst.get(), dst.get() + r.len);
  return r;
}

size_t Total(const std::vector<Bytes>& arrays) {
  size_t t = 0;
  for (const Bytes& a : arrays) t += a.size();
  return t;
}

TEST(MultiArrayEncoder, IntervalFormsRoundTrip) {
  // Twenty stretches with alphabets of their own: more than 15 pools, so
  // the indexes and widths go as two arrays.
  std::vector<Bytes> many_pools{Bytes()};
  for (uint32_t j = 0; j < 20; j++) {
    std::string alphabet;
    for (int k = 0; k < 4; k++) alphabet += char('A' + (j * 4 + uint32_t(k)) % 90);
    many_pools[0] = Cat({many_pools[0], G(400, alphabet, j + 7)});
  }
  struct Case {
    const char* name;
    std::vector<Bytes> arrays;
    int32_t level;
    bool separate_index;
  } cases[] = {
      {"many pools", many_pools, 5, true},
      {"several arrays, one empty",
       {G(700, "abcd", 1), Bytes(), G(500, "wxyz", 2), Cat({G(300, "abcd", 3), G(300, "wxyz", 4)}), G(10, "ab", 5)},
       5, false},
      {"level 9", {TwelveBlocks()}, 9, false},
      {"level -4", {TwelveBlocks()}, -4, false},
      {"level 40", {TwelveBlocks()}, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GroupResult r = EncodeGroup(GroupForm::kIntervals, c.arrays, 0xFF, c.level);
    ASSERT_GT(r.len, 0);
    EXPECT_EQ(r.bytes[0] & 0xC0, 0x80);
    EXPECT_EQ(DecodeMulti(r.bytes, int32_t(c.arrays.size()), Total(c.arrays)), c.arrays);
    if (c.separate_index) {
      EXPECT_GT(r.bytes[0] & 0x3F, 15);
    }

    // The group is never costlier than the list, and both decode.
    const GroupResult list = EncodeGroup(GroupForm::kList, c.arrays, 0xFF, c.level);
    const GroupResult group = EncodeGroup(GroupForm::kGroup, c.arrays, 0xFF, c.level);
    ASSERT_GT(list.len, 0);
    ASSERT_GT(group.len, 0);
    EXPECT_LE(group.cost, list.cost);
    EXPECT_EQ(DecodeMulti(list.bytes, int32_t(c.arrays.size()), Total(c.arrays)), c.arrays);
    EXPECT_EQ(DecodeMulti(group.bytes, int32_t(c.arrays.size()), Total(c.arrays)), c.arrays);
    // Its own cost is not beaten.
    EXPECT_EQ(EncodeGroup(GroupForm::kIntervals, c.arrays, 0xFF, c.level, r.cost).len, -1);
  }
}

TEST(MultiArrayEncoder, ListsTheDecoderCanRead) {
  // One empty array alone would be 3 bytes, below the 4 a multi-array needs.
  EXPECT_EQ(EncodeGroup(GroupForm::kList, {Bytes()}, 0xFF, 5).len, -1);
  EXPECT_EQ(EncodeGroup(GroupForm::kGroup, {Bytes()}, 0xFF, 5).len, -1);
  const std::vector<Bytes> two_empty{Bytes(), Bytes()};
  const GroupResult r = EncodeGroup(GroupForm::kList, two_empty, 0xFF, 5);
  ASSERT_EQ(r.len, 5);
  EXPECT_EQ(DecodeMulti(r.bytes, 2, 0), two_empty);
}

TEST(MultiArrayEncoder, IntervalLimits) {
  EXPECT_EQ(EncodeGroup(GroupForm::kIntervals, {}, 0xFF, 5).len, -1);
  // Too little in all, and no array of 32 bytes.
  EXPECT_EQ(EncodeGroup(GroupForm::kIntervals, {G(95, "abcdwxyz", 1)}, 0xFF, 5).len, -1);
  EXPECT_EQ(EncodeGroup(GroupForm::kIntervals, std::vector<Bytes>(5, G(31, "abcdwxyz", 1)), 0xFF, 5).len, -1);
  // An interval of 2^17 bytes cannot be given a length; one byte less can.
  for (size_t n : {size_t(1) << 17, (size_t(1) << 17) - 1}) {
    SCOPED_TRACE(n);
    const std::vector<Bytes> arrays{G(n, "abcd", 1), G(3000, "wxyz", 2)};
    const GroupResult r = EncodeGroup(GroupForm::kIntervals, arrays, 0xFF, 5);
    if (n == size_t(1) << 17) {
      EXPECT_EQ(r.len, -1);
    } else {
      ASSERT_GT(r.len, 0);
      EXPECT_EQ(DecodeMulti(r.bytes, 2, Total(arrays)), arrays);
    }
  }
}

}  // namespace
}  // namespace tess_test
