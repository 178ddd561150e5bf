// The Kestrel encoder at every fast level: round trips through the decoder,
// and the byte-exact forms of the slice assembly.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codec/encode/driver/level_options.h"
#include "codec/encode/kestrel/kestrel_assemble.h"
#include "codec/encode/kestrel/kestrel_token_writer.h"
#include "support/sample_data.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

// Compresses into a destination of exactly the required capacity and
// decodes into a buffer of exactly the source size.
void ExpectRoundTrip(int codec, int level, const Bytes& src) {
  const int32_t capacity = int32_t(src.size()) + 0x10000;
  std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity]);
  int32_t len = Tess_Compress(codec, src.data(), int32_t(src.size()), dst.get(), capacity, level);
  ASSERT_GE(len, 0);
  // A block never grows by more than its headers.
  ASSERT_LE(len, int64_t(src.size()) + 6 * int64_t((src.size() + 0x3FFFF) / 0x40000) + 2);
  std::unique_ptr<uint8_t[]> back(new uint8_t[src.size() ? src.size() : 1]);
  ASSERT_EQ(Tess_Decompress(dst.get(), len, back.get(), src.size()), int32_t(src.size()));
  ASSERT_EQ(std::memcmp(back.get(), src.data(), src.size()), 0);
}

TEST(KestrelEncoder, RoundTripsAtEveryLevel) {
  const size_t sizes[] = {128, 129, 1000, 0x10000, 0x10001, 0x20000, 0x40000, 0x40000 * 2 + 12345};
  for (int codec : {9, 11}) {
    for (int level = -3; level <= 4; ++level) {
      for (SampleKind kind : kAllSampleKinds) {
        for (size_t n : sizes) {
          if (n > 0x40000 && kind != SampleKind::kMixed && kind != SampleKind::kText) continue;
          SCOPED_TRACE("codec " + std::to_string(codec) + " level " + std::to_string(level) + " " + SampleName(kind) +
                       " " + std::to_string(n));
          ExpectRoundTrip(codec, level, MakeSample(kind, n, uint32_t(n)));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(KestrelEncoder, TextCompressesWell) {
  Bytes text = MakeSample(SampleKind::kText, 0x40000);
  std::vector<uint8_t> dst(text.size() + 0x10000);
  int32_t len = Tess_Compress(9, text.data(), int32_t(text.size()), dst.data(), int32_t(dst.size()), 4);
  EXPECT_GT(len, 0);
  EXPECT_LT(len, int32_t(text.size() / 2));
}

// Slice assembly on streams made by hand.
class Assembly : public ::testing::Test {
 protected:
  void SetUp() override {
    source = MakeSample(SampleKind::kRandom, 0x20000, 7);
    lz.codec_id = 9;
    lz.level = 4;
    lz.options = tess::LevelOptionsFor(4);
    lz.speed_tradeoff = 0.05f;
    lz.entropy_flags = 0xCD;
    out.resize(0x30000);
  }
  int32_t Assemble(tess::KestrelStreams& s, int64_t start_pos = 0x20000) {
    return tess::AssembleKestrelSlice(&cost, &mode, out.data(), out.data() + out.size(), lz, nullptr, s, start_pos);
  }
  Bytes source;
  tess::lzcoder lz;
  Bytes out;
  float cost = 0;
  int32_t mode = -1;
};

TEST_F(Assembly, ShortLiteralRunsAreStored) {
  for (uint32_t literals : {31u, 32u}) {
    SCOPED_TRACE(literals);
    tess::KestrelStreams s;
    ASSERT_TRUE(tess::InitKestrelStreams(s, source.data(), 0x20000, true, nullptr));
    // literals copies of one byte: as an array they code to a fill.
    Bytes same(literals, 'x');
    tess::AppendLiterals(s, same.data() + 0, literals, 0);
    tess::EmitShort(s, 4, 0, 1000, -8, source.data() + 100);
    int32_t len = Assemble(s);
    ASSERT_GT(len, 0);
    ASSERT_LT(len, 0x20000);
    if (literals == 31) {
      // Stored: 3-byte big-endian length, then the bytes.
      EXPECT_EQ(out[0], 0);
      EXPECT_EQ(out[1], 0);
      EXPECT_EQ(out[2], 31);
    } else {
      // A one-byte run-length fill array: type 3, payload "x".
      EXPECT_EQ(out[0] >> 4, 3);
    }
  }
}

TEST_F(Assembly, FarCountEscapes) {
  for (uint32_t far : {4094u, 4095u}) {
    SCOPED_TRACE(far);
    tess::KestrelStreams s;
    ASSERT_TRUE(tess::InitKestrelStreams(s, source.data(), 0x20000, true, nullptr));
    for (uint32_t i = 0; i < far; ++i) {
      tess::EmitToken(s, 20, 0, 70000, -8, source.data() + 30);
    }
    s.far_counts[0] = s.far_count;
    s.first_half_tokens = s.token_count();
    // The random source keeps the literal and token arrays incompressible;
    // find the far counts behind the fixed-size parts.
    int32_t len = Assemble(s);
    ASSERT_GT(len, 0);
    const size_t far_bytes = 3 * far;
    const size_t counts_at = size_t(len) - far_bytes - (far == 4095 ? 5 : 3);
    uint32_t v = out[counts_at] | (out[counts_at + 1] << 8) | (out[counts_at + 2] << 16);
    if (far == 4095) {
      EXPECT_EQ(v, 0xFFFu << 12);
      EXPECT_EQ(out[counts_at + 3] | (out[counts_at + 4] << 8), 4095);
    } else {
      EXPECT_EQ(v, 4094u << 12);
    }
  }
}

}  // namespace
}  // namespace tess_test
