// The pieces of the Kestrel optimal encoder that decide bytes on their own:
// the statistics output of the slice assembly, the walk from parse states
// to tokens, and the seeding of the prices.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "codec/encode/driver/level_options.h"
#include "codec/encode/kestrel/kestrel_assemble.h"
#include "codec/encode/kestrel/kestrel_parse_state.h"
#include "codec/encode/kestrel/kestrel_price_tables.h"
#include "codec/encode/kestrel/kestrel_token_writer.h"
#include "support/sample_data.h"

namespace tess_test {
namespace {

uint32_t Sum(const uint32_t* counts) { return std::accumulate(counts, counts + 256, 0u); }

// Streams of a text slice: literal runs and near matches in turn, enough of
// each for every array to be entropy-coded.
void FillStreams(tess::KestrelStreams& s, const Bytes& text, int pieces) {
  const uint8_t* p = text.data() + 64;
  for (int i = 0; i < pieces; ++i) {
    tess::EmitShort(s, 4 + uint32_t(i % 8), uint32_t(i % 5), 40 + 300 * uint32_t(i % 7), -8, p);
    p += i % 5 + 4 + i % 8;
  }
  s.first_half_tokens = s.token_count();
}

TEST(KestrelOptimalParts, StatisticsDescribeTheArraysWrittenAndChangeNoByte) {
  const Bytes text = MakeSample(SampleKind::kText, 0x10000, 3);
  tess::lzcoder lz;
  lz.codec_id = 9;
  lz.level = 6;
  lz.options = tess::LevelOptionsFor(6);
  lz.speed_tradeoff = 0.05f;
  lz.entropy_flags = 0xDF;
  for (int pieces : {20, 400}) {
    SCOPED_TRACE(pieces);
    Bytes with(0x12000), without(0x12000);
    tess::KestrelSliceStats stats;
    std::memset(&stats, 0xAB, sizeof(stats));  // zeroed by the call
    float cost_with = 0, cost_without = 0;
    int32_t mode_with = -1, mode_without = -1;
    int32_t len_with, len_without;
    uint32_t literals, tokens, near;
    {
      tess::KestrelStreams s;
      ASSERT_TRUE(tess::InitKestrelStreams(s, text.data(), 0x10000, true, nullptr));
      FillStreams(s, text, pieces);
      literals = s.literal_count();
      tokens = s.token_count();
      near = s.near_count();
      len_with = tess::AssembleKestrelSlice(&cost_with, &mode_with, &stats, with.data(), with.data() + with.size(), lz,
                                            nullptr, s, 0x10000);
    }
    {
      tess::KestrelStreams s;
      ASSERT_TRUE(tess::InitKestrelStreams(s, text.data(), 0x10000, true, nullptr));
      FillStreams(s, text, pieces);
      len_without = tess::AssembleKestrelSlice(&cost_without, &mode_without, without.data(),
                                               without.data() + without.size(), lz, nullptr, s, 0x10000);
    }
    ASSERT_GT(len_with, 0);
    ASSERT_EQ(len_with, len_without);
    EXPECT_EQ(cost_with, cost_without);
    EXPECT_EQ(mode_with, mode_without);
    EXPECT_EQ(std::memcmp(with.data(), without.data(), size_t(len_with)), 0);
    if (pieces == 20) {
      // 32 or fewer of each: stored arrays leave their histograms empty.
      ASSERT_LE(tokens, 32u);
      EXPECT_EQ(Sum(stats.tokens), 0u);
      EXPECT_EQ(Sum(stats.near_low) + Sum(stats.near_high), 0u);
      EXPECT_EQ(Sum(stats.literals), literals >= 32 ? literals : 0u);
    } else {
      EXPECT_EQ(Sum(stats.literals), literals);
      EXPECT_EQ(Sum(stats.tokens), tokens);
      // Seven distinct offsets split into byte arrays cheaply: both counted.
      EXPECT_EQ(Sum(stats.near_low), near);
      EXPECT_EQ(Sum(stats.near_high), near);
      EXPECT_EQ(stats.near_low[40], (near + 6) / 7);
    }
  }
}

TEST(KestrelOptimalParts, CollectTokensWalksBackAndMarksRecentDistances) {
  std::vector<tess::ParseState> states(64, tess::ParseState{tess::kUnreached, 0, 0, 0, 0});
  states[8] = {0, 0, 0, 8, 0};
  // 3 literals and 5 bytes at 100, then 2 literals and 4 bytes at 100 (the
  // distance in force) followed by 1 literal and 3 more bytes at 100, then
  // 7 literals alone.
  states[16] = {10, 3, 5, 100, 0};
  states[26] = {20, 2, 4, 100, 3 * 256 + 1};
  states[33] = {30, 7, 0, 100, 0};
  std::vector<tess::OptimalToken> entries(16);
  tess::OptimalTokenArray arr{entries.data(), 0, 16};
  ASSERT_TRUE(tess::CollectTokens(states.data(), 8, 33, &arr));
  ASSERT_EQ(arr.size, 4u);
  const uint32_t expected[4][3] = {{3, 5, 100}, {2, 4, 0}, {1, 3, 0}, {7, 0, 0}};
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(entries[k].literals, expected[k][0]) << k;
    EXPECT_EQ(entries[k].match_len, expected[k][1]) << k;
    EXPECT_EQ(entries[k].distance, expected[k][2]) << k;
  }
  // A path that began before the window start cannot follow what was
  // written there: nothing is appended.
  arr.size = 0;
  EXPECT_FALSE(tess::CollectTokens(states.data(), 20, 33, &arr));
  EXPECT_EQ(arr.size, 0u);
}

// A row of lengths relaxed at once must act exactly as one relaxation per
// length: only strictly lower prices replace a state, lanes outside the
// lengths stay untouched whatever they hold, and furthest reaches the last
// state lowered.
TEST(KestrelOptimalParts, RelaxRowActsAsOneRelaxPerLength) {
  const uint32_t ranges[][2] = {{1, 2}, {2, 16}, {1, 16}, {4, 11}, {15, 16}, {6, 6}};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const auto& range : ranges) {
    for (int trial = 0; trial < 50; ++trial) {
      SCOPED_TRACE(testing::Message() << range[0] << ".." << range[1] << " trial " << trial);
      const int32_t base = 3;
      const int32_t c = 1000;
      int32_t row[16];
      for (int32_t& price : row) price = int32_t(next() % 64);
      // Each state's cost is unreached, below, equal to or above the price
      // the row offers it.
      std::vector<tess::ParseState> states(base + 20), expected;
      std::vector<int32_t> cost(base + 20);
      tess::CostedStates cs{states.data(), cost.data()};
      for (int32_t q = 0; q < int32_t(states.size()); ++q) {
        const int32_t offered = q >= base && q < base + 16 ? c + row[q - base] : c;
        const int32_t kind = int32_t(next() % 4);
        const int32_t old = kind == 0 ? tess::kUnreached : offered + (kind == 1 ? -1 : kind == 2 ? 0 : 7);
        cs.Set(q, tess::ParseState{old, 9, 9, 9, 9});
      }
      expected = states;
      int32_t furthest = base + 1, expected_furthest = base + 1;
      for (uint32_t m = range[0]; m < range[1]; ++m)
        tess::Relax(expected.data(), base + int32_t(m), c + row[m], 2, m, 77, 0, &expected_furthest);
      cs.RelaxRow(base, range[0], range[1], c, row, 2, 77, &furthest);
      EXPECT_EQ(furthest, expected_furthest);
      for (size_t q = 0; q < states.size(); ++q) {
        EXPECT_EQ(cost[q], states[q].cost) << q;
        EXPECT_EQ(states[q].cost, expected[q].cost) << q;
        EXPECT_EQ(states[q].literals, expected[q].literals) << q;
        EXPECT_EQ(states[q].match_len, expected[q].match_len) << q;
        EXPECT_EQ(states[q].distance, expected[q].distance) << q;
        EXPECT_EQ(states[q].extra, expected[q].extra) << q;
      }
    }
  }
}

TEST(KestrelOptimalParts, PricesBlendWithTheSameLiteralModeAndDecayOtherwise) {
  tess::lzcoder lz;
  tess::KestrelSliceStats previous{};
  previous.literals[7] = 64;
  previous.near_high[1] = 96;
  lz.last_slice_stats.resize(sizeof(previous));
  std::memcpy(lz.last_slice_stats.data(), &previous, sizeof(previous));
  lz.last_slice_mode = 0;
  tess::KestrelSliceStats base{};
  base.literals[7] = 32;
  base.tokens[3] = 100;
  base.near_high[1] = 32;

  tess::KestrelSliceStats blended = base;
  tess::SeedKestrelStats(&blended, lz, 0);
  EXPECT_EQ(blended.literals[7], 1u + (32 + 64) / 32);
  EXPECT_EQ(blended.literals[8], 1u);
  EXPECT_EQ(blended.tokens[3], 1u + 100 / 32);
  EXPECT_EQ(blended.near_high[1], 2u + (32 + 96) / 32);
  EXPECT_EQ(blended.near_low[0], 2u);

  tess::KestrelSliceStats decayed = base;
  tess::SeedKestrelStats(&decayed, lz, 1);
  EXPECT_EQ(decayed.literals[7], 1u + 32 / 16);
  EXPECT_EQ(decayed.tokens[3], 1u + 100 / 16);
  EXPECT_EQ(decayed.near_high[1], 2u + 32 / 16);

  // Prices: the common symbol is cheaper; tokens carry half a bit more.
  tess::KestrelSliceStats skewed{};
  skewed.literals[7] = 5000;
  skewed.tokens[7] = 5000;
  tess::KestrelPrices prices;
  tess::PriceTables(skewed, &prices);
  EXPECT_LT(prices.literals[7], prices.literals[8]);
  EXPECT_EQ(prices.tokens[7], prices.literals[7] + 16);
  EXPECT_EQ(prices.tokens[8], prices.literals[8] + 16);
  tess::KestrelSliceStats flat{};
  for (uint32_t& c : flat.literals) c = 10;
  for (uint32_t& c : flat.tokens) c = 10;
  tess::PriceTables(flat, &prices);
  EXPECT_EQ(prices.literals[0], 256);  // the 7.5-bit cap: a flat 8 bits
  EXPECT_EQ(prices.tokens[0], 16 + 256);
}

}  // namespace
}  // namespace tess_test
