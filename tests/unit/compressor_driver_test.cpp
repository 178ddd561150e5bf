// Tess_Compress: argument checks, the driver's own block and slice forms
// byte for byte, and the cost decisions between them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codec/encode/driver/compress_blocks.h"
#include "codec/encode/driver/level_options.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed = 7) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& c : b) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = uint8_t(x >> 7);
  }
  return b;
}

// Compresses with exactly the capacity the call demands.
Bytes Compress(const Bytes& src, int32_t codec = 9, int32_t level = 4) {
  Bytes dst(src.size() + 0x10000);
  static const uint8_t kEmpty = 0;
  const uint8_t* p = src.empty() ? &kEmpty : src.data();  // an empty vector's data() may be null
  int32_t r = Tess_Compress(codec, p, int32_t(src.size()), dst.data(), int32_t(dst.size()), level);
  EXPECT_GE(r, 0);
  dst.resize(r < 0 ? 0 : size_t(r));
  return dst;
}

TEST(CompressorArguments, ChecksInOrder) {
  const Bytes src = Random(100);
  Bytes dst(100 + 0x10000, 0xEE);
  const int32_t cap = int32_t(dst.size());
  struct Case {
    const char* what;
    int32_t codec;
    const uint8_t* src;
    int32_t src_len;
    uint8_t* dst;
    int32_t capacity;
    int32_t expected;
  };
  const Case cases[] = {
      {"exact capacity", 9, src.data(), 100, dst.data(), cap, 102},
      {"one byte short", 9, src.data(), 100, dst.data(), cap - 1, -2},
      {"null src before capacity", 9, nullptr, 100, dst.data(), cap - 1, -1},
      {"null dst before capacity", 9, src.data(), 100, nullptr, 10, -1},
      {"negative length", 9, src.data(), -1, dst.data(), cap, -1},
      {"negative capacity", 9, src.data(), 100, dst.data(), -1, -1},
      {"unknown codec 10", 10, src.data(), 100, dst.data(), cap, -1},
      {"capacity before codec", 10, src.data(), 100, dst.data(), cap - 1, -2},
      {"codec 0", 0, src.data(), 100, dst.data(), cap, -1},
      {"codec 12", 12, src.data(), 100, dst.data(), cap, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Tess_Compress(c.codec, c.src, c.src_len, c.dst, c.capacity, 4), c.expected);
  }
}

TEST(CompressorArguments, EmptySourceWritesNothing) {
  uint8_t src = 0;
  Bytes dst(0x10000, 0xEE);
  EXPECT_EQ(Tess_Compress(9, &src, 0, dst.data(), 0x10000, 4), 0);
  EXPECT_EQ(dst, Bytes(0x10000, 0xEE));
}

TEST(CompressorStreams, DriverFormsByteForByte) {
  // All bytes equal: one fill quantum, whatever the length.
  EXPECT_EQ(Compress(Bytes(0x40000, 0x5A)), (Bytes{0x8C, 0x0A, 0x07, 0xFF, 0xFF, 0x5A}));
  EXPECT_EQ(Compress(Bytes{0x41}), (Bytes{0x8C, 0x0A, 0x07, 0xFF, 0xFF, 0x41}));
  // 2 to 31 unequal bytes: one stored slice is no smaller than the block, so
  // the block is uncompressed.
  for (size_t n = 2; n <= 31; ++n) {
    Bytes src = Random(n, uint32_t(n));
    src[0] = uint8_t(src[1] + 1);
    Bytes expected(2 + n);
    expected[0] = 0xCC;
    expected[1] = 0x0A;
    std::copy(src.begin(), src.end(), expected.begin() + 2);
    EXPECT_EQ(Compress(src), expected) << n;
  }
  // Two blocks; only the first restarts.
  Bytes src = Random(0x40001);
  src.back() = 0x77;
  Bytes out = Compress(src);
  ASSERT_EQ(out.size(), 2 + 0x40000 + 6u);
  EXPECT_EQ(out[0], 0xCC);
  EXPECT_EQ(out[1], 0x0A);
  EXPECT_TRUE(std::equal(src.begin(), src.begin() + 0x40000, out.begin() + 2));
  EXPECT_EQ(Bytes(out.end() - 6, out.end()), (Bytes{0x0C, 0x0A, 0x07, 0xFF, 0xFF, 0x77}));
}

TEST(CompressorStreams, RepeatedSliceInsideMixedBlockIsAFillArray) {
  Bytes src(0x40000, 0x00);
  Bytes noise = Random(0x20000);
  std::copy(noise.begin(), noise.end(), src.begin() + 0x20000);
  Bytes out = Compress(src);
  // Block header, quantum header, a 6-byte run-length fill array (no slice
  // header), then the noise as a stored slice.
  const uint32_t c = 6 + 3 + 0x20000;
  ASSERT_EQ(out.size(), 5 + c);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5),
            (Bytes{0x8C, 0x0A, uint8_t((c - 1) >> 16), uint8_t((c - 1) >> 8), uint8_t(c - 1)}));
  EXPECT_EQ(Bytes(out.begin() + 5, out.begin() + 14), (Bytes{0x37, 0xFF, 0xFC, 0x00, 0x01, 0x00, 0x82, 0x00, 0x00}));
  EXPECT_TRUE(std::equal(noise.begin(), noise.end(), out.begin() + 14));
}

// Every codec and level writes streams that decode back, and no block grows
// beyond max(len + 4, 6) bytes.
TEST(CompressorStreams, EveryCodecAndLevelRoundTrips) {
  std::vector<Bytes> inputs;
  inputs.push_back(Bytes{});
  inputs.push_back(Bytes{9});
  inputs.push_back(Random(31));
  inputs.push_back(Random(32));
  {
    std::string text;
    while (text.size() < 150000) text += "the quick brown fox jumps over the lazy dog; 0123456789\n";
    inputs.push_back(Bytes(text.begin(), text.end()));
  }
  {
    Bytes runs(0x40000 + 0x20000 + 5);
    for (size_t i = 0; i < runs.size(); ++i) runs[i] = uint8_t(i / 5000 % 3);
    inputs.push_back(runs);
  }
  inputs.push_back(Random(0x40001));
  {
    Bytes mixed = Random(0x50000);
    std::fill(mixed.begin() + 0x40000, mixed.end(), 0xAA);  // a whole fill block after a coded one
    std::fill(mixed.begin(), mixed.begin() + 0x20000, 0x00);
    inputs.push_back(mixed);
  }
  for (int32_t codec : {8, 9, 11, 13}) {
    for (int32_t level = -3; level <= 10; ++level) {
      for (const Bytes& src : inputs) {
        SCOPED_TRACE(testing::Message() << "codec " << codec << " level " << level << " size " << src.size());
        Bytes stream = Compress(src, codec, level);
        size_t blocks = (src.size() + 0x3FFFF) / 0x40000;
        EXPECT_LE(stream.size(), src.size() + 5 * blocks);
        std::unique_ptr<uint8_t[]> out(new uint8_t[src.size() + 1]);
        int32_t r = Tess_Decompress(stream.data(), int32_t(stream.size()), out.get(), src.size());
        ASSERT_EQ(r, int32_t(src.size()));
        EXPECT_TRUE(std::equal(src.begin(), src.end(), out.get()));
      }
    }
  }
}

// The cost decisions, with a stand-in slice encoder whose result and cost
// the test sets relative to the stored form of the slice.
struct FakeSlice {
  int32_t length;  // returned payload length (n: give up)
  float margin;    // cost + 3 = stored cost + margin
  int32_t mode;
};
FakeSlice g_fake;

int FakeEncodeSlice(tess::lzcoder* lz, tess::ScratchSlots*, const tess::MatchTable*, const uint8_t*, int32_t n,
                    uint8_t* dst, uint8_t* dst_end, int64_t, int32_t* mode, float* cost) {
  int32_t len = g_fake.length == -2 ? n : g_fake.length;
  if (len > 0) {
    EXPECT_LE(dst + len, dst_end);
    std::memset(dst, 0xAB, size_t(std::min(len, int32_t(dst_end - dst))));
  }
  *mode = g_fake.mode;
  *cost = (tess::StoredSliceCost(*lz, n) - 3.0f) + g_fake.margin;
  return len;
}

struct DriverFixture {
  tess::lzcoder lz;
  tess::ScratchSlots slots;
  tess::CompressCall call{lz, slots, FakeEncodeSlice};
  DriverFixture() {
    lz.codec_id = 9;
    lz.level = 4;
    lz.options = &tess::kOptionsLevel4;
    lz.slice_size = 0x20000;
    lz.speed_tradeoff = 0.05f;
    lz.entropy_flags = 0xCD;
    lz.try_entropy_only = true;  // random slices: the entropy-only form never wins
    lz.decoder_type = 10;
  }
};

TEST(CompressorDecisions, SliceForms) {
  const int32_t n = 0x20000;
  const Bytes src = Random(n);
  struct Case {
    const char* what;
    FakeSlice fake;
    bool compressed;
  };
  const Case cases[] = {
      {"cheaper than stored", {100, -1.0f, 5}, true}, {"as dear as stored", {100, 0.0f, 5}, false},
      {"gave up with n", {-2, -1000.0f, 0}, false},   {"gave up with -1", {-1, -1000.0f, 0}, false},
      {"largest mode", {n - 1, -1.0f, 15}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverFixture f;
    g_fake = c.fake;
    const float stored = tess::StoredSliceCost(f.lz, n);
    ASSERT_EQ((stored - 3.0f) + 3.0f, stored);  // the tie case really is a tie
    Bytes dst(n + 300);
    float cost = -1.0f;
    int32_t len = tess::CompressSlices(f.call, nullptr, src.data(), n, dst.data(), dst.data() + dst.size(), 0, &cost);
    uint32_t header = (uint32_t(dst[0]) << 16) | (uint32_t(dst[1]) << 8) | dst[2];
    if (c.compressed) {
      EXPECT_EQ(len, 3 + c.fake.length);
      EXPECT_EQ(header, (uint32_t(c.fake.mode) << 19) | uint32_t(c.fake.length) | 0x800000u);
      EXPECT_EQ(cost, stored + c.fake.margin);
    } else {
      EXPECT_EQ(len, 3 + n);
      EXPECT_EQ(header, uint32_t(n) | 0x800000u);
      EXPECT_EQ(cost, stored);
      EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin() + 3));
    }
  }
}

TEST(CompressorDecisions, BlockKeepsSlicesOnlyWhenCheaperThanRaw) {
  const Bytes src = Random(0x40000);
  struct Case {
    const char* what;
    FakeSlice fake;
    bool compressed;
  };
  const Case cases[] = {
      // Slice costs are summed from 0: two cheap slices make a compressed block.
      {"cheap slices", {1000, -100000.0f, 1}, true},
      // Each slice beats its stored form, but two slice headers cost more than
      // one raw block.
      {"slices just below stored", {1000, -1.0f, 1}, false},
      // Cheap, but the payload is not smaller than the block.
      {"payload as long as the block", {0x20000 - 1, -100000.0f, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverFixture f;
    g_fake = c.fake;
    Bytes dst(0x40000 + 300);
    int64_t len =
        tess::CompressBlocks(f.call, src.data(), int64_t(src.size()), dst.data(), src.data(), src.data(), nullptr);
    if (c.compressed) {
      const uint32_t payload = 2 * (3 + uint32_t(c.fake.length));
      EXPECT_EQ(len, 5 + int64_t(payload));
      EXPECT_EQ(dst[0], 0x8C);
      EXPECT_EQ(dst[1], 0x0A);
      EXPECT_EQ((uint32_t(dst[2]) << 16) | (uint32_t(dst[3]) << 8) | dst[4], payload - 1);
    } else {
      EXPECT_EQ(len, 2 + 0x40000);
      EXPECT_EQ(dst[0], 0xCC);
      EXPECT_EQ(dst[1], 0x0A);
      EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin() + 2));
    }
  }
}

}  // namespace
}  // namespace tess_test
