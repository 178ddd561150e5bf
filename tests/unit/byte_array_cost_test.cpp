// The shared price tables and the quick estimates built on them.
#include <gtest/gtest.h>

#include <cmath>

#include "codec/encode/entropy/array_cost.h"

namespace tess_test {
namespace {

TEST(ArrayCost, TablesAreRoundedLog2) {
  EXPECT_EQ(tess::ArrayCostLog2Table[0], 116496u);
  for (int i = 1; i <= 8192; i++) {
    const long double exact = 8192.0L * std::log2(8192.0L / i);
    ASSERT_EQ(tess::ArrayCostLog2Table[i], uint32_t(std::llround(exact))) << i;
  }
  for (int i = 0; i <= 64; i++) {
    const long double exact = 8192.0L * std::log2(1.0L + i / 64.0L);
    ASSERT_EQ(tess::Log2FracTable[i], uint32_t(std::llround(exact))) << i;
  }
}

TEST(ArrayCost, Log2FixedInterpolatesWithinOneUnit) {
  for (uint32_t x : {1u, 2u, 3u, 5u, 100u, 1000u, 4097u, 65535u, 65536u, 1234567u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(x);
    const double exact = 8192.0 * std::log2(double(x));
    EXPECT_NEAR(double(tess::Log2Fixed(x)), exact, 1.0);
  }
  EXPECT_EQ(tess::Log2Fixed(1), 0u);
  EXPECT_EQ(tess::Log2Fixed(1u << 20), 20u * 8192);
}

TEST(ArrayCost, EstimateArrayBits) {
  uint32_t counts[256] = {};
  EXPECT_EQ(tess::EstimateArrayBits(counts, 256, 0), 40u);
  counts[7] = 1;
  EXPECT_EQ(tess::EstimateArrayBits(counts, 256, 1), 40u);
  counts[7] = 500;
  EXPECT_EQ(tess::EstimateArrayBits(counts, 256, 500), 48u);

  // Two symbols of count 2 at values 0 and 1: 4 bits of code, 3 + 3 bits of
  // lengths, run bits 1 + 1 + 15 (a final gap of 254) capped at 16, 40.
  uint32_t two[256] = {2, 2};
  EXPECT_EQ(tess::EstimateArrayBits(two, 256, 4), 4u + 6u + 16u + 40u);
  // The same two symbols at 10 and 20: gaps of 10, 9 and 235 cost 7, 7 and
  // 15 run bits, capped at 16.
  uint32_t apart[256] = {};
  apart[10] = apart[20] = 2;
  EXPECT_EQ(tess::EstimateArrayBits(apart, 256, 4), 4u + 6u + 16u + 40u);
  // With fewer entries the final gap is shorter: 128 entries, symbols at 0
  // and 1, a gap of 126: 1 + 1 + 13 = 15 run bits.
  EXPECT_EQ(tess::EstimateArrayBits(two, 128, 4), 4u + 6u + 15u + 40u);
}

TEST(ArrayCost, SymbolCostTable) {
  // Three of byte 0 and nothing else: c = 268; byte 0 costs 32 x log2(268 /
  // 13), absent bytes 32 x log2(268).
  tess::ByteHistogram h{};
  h.count[0] = 3;
  int32_t costs[256];
  tess::SymbolCostTable(h, 6, 255, costs);
  EXPECT_NEAR(costs[0], 6 + 32 * std::log2(268.0 / 13.0), 1.0);
  EXPECT_NEAR(costs[1], 6 + 32 * std::log2(268.0), 1.0);
  EXPECT_EQ(costs[255], costs[1]);

  // Flat data costs about 8 bits a byte, which is above the limit: every
  // byte is priced at bias + 256.
  std::fill(std::begin(h.count), std::end(h.count), 1000u);
  tess::SymbolCostTable(h, 12, 255, costs);
  for (int i = 0; i < 256; i++) ASSERT_EQ(costs[i], 12 + 256);
}

}  // namespace
}  // namespace tess_test
