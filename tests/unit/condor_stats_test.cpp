// The statistics record of the Condor optimal levels: what a token list
// counts into it, how it is halved and damped, and the prices built from it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>

#include "codec/encode/condor/condor_stats.h"
#include "codec/encode/condor/condor_tokens.h"

namespace tess_test {
namespace {

using tess::CondorStats;

uint64_t Sum(const uint32_t* counts) { return std::accumulate(counts, counts + 256, uint64_t(0)); }

std::unique_ptr<CondorStats> ZeroStats() {
  auto s = std::make_unique<CondorStats>();
  std::memset(s.get(), 0, sizeof(CondorStats));
  return s;
}

// 3 literals, a 10-byte match at new distance 12, 1 literal, a 2-byte
// match at recent offset 0, then 8 trailing literals; weight 5.
TEST(CondorStats, ATokenListCountsIntoEveryLayoutAndItsOwnTables) {
  uint8_t src[64];
  for (int i = 0; i < 64; ++i) src[i] = uint8_t(i * 37 + 11);
  tess::CondorTokenList list;
  tess::InitCondorTokens(list, src, 32);
  tess::CondorAddToken(list, 8, 3, 10, 12);
  tess::CondorAddToken(list, 21, 1, 2, 0);
  tess::CondorFinishTokens(list, 24);
  auto s = ZeroStats();
  s->offset_scale = 0;
  tess::CountCondorList(s.get(), list, 5);
  const auto& t = s->table;
  // 12 literals, each in all 40 literal tables.
  EXPECT_EQ(Sum(t[tess::kCondorRaw]), 60u);
  EXPECT_EQ(Sum(t[tess::kCondorDelta]), 60u);
  EXPECT_EQ(Sum(t[tess::kCondorFirst]), 15u);  // one per run: 3, 1 and the trailing 8
  EXPECT_EQ(Sum(t[tess::kCondorRest]), 45u);
  for (int base : {int(tess::kCondorByPos4), int(tess::kCondorByPos16), int(tess::kCondorByNibble)}) {
    uint64_t sum = 0;
    for (int i = 0; i < (base == tess::kCondorByPos4 ? 4 : 16); ++i) sum += Sum(t[base + i]);
    EXPECT_EQ(sum, 60u) << base;
  }
  // Trailing literal at 24 is the first of its run, against distance 12.
  EXPECT_EQ(t[tess::kCondorByPos16 + 8][uint8_t(src[24] - src[12])], 5u);
  EXPECT_EQ(t[tess::kCondorByNibble + (src[23] >> 4)][src[24]], 5u);
  // Tokens: 0x80 + 24 + 7 = 0xFF at literal start 8; 0 + 8 + 0 = 0x08 at 21.
  EXPECT_EQ(t[tess::kCondorTokens][0xFF], 5u);
  EXPECT_EQ(t[tess::kCondorTokens8 + 0][0xFF], 5u);
  EXPECT_EQ(t[tess::kCondorTokens8 + 5][0x08], 5u);
  EXPECT_EQ(Sum(t[tess::kCondorTokens]), 10u);
  EXPECT_EQ(t[tess::kCondorRunCodes][0], 5u);
  EXPECT_EQ(Sum(t[tess::kCondorRunCodes]), 5u);
  EXPECT_EQ(t[tess::kCondorMatchCodes][1], 5u);
  EXPECT_EQ(Sum(t[tess::kCondorMatchCodes]), 5u);
  EXPECT_EQ(Sum(t[tess::kCondorOffsetCodes]), 5u);
}

TEST(CondorStats, EachTableHalvesOnItsOwnSum) {
  auto s = ZeroStats();
  s->table[tess::kCondorRaw][0] = 8999;
  s->table[tess::kCondorDelta][0] = 8998;
  s->table[tess::kCondorDelta][1] = 2;
  s->table[tess::kCondorLowParts][7] = 9001;
  tess::HalveCondorStats(s.get());
  EXPECT_EQ(s->table[tess::kCondorRaw][0], 8999u);
  EXPECT_EQ(s->table[tess::kCondorDelta][0], 4499u);
  EXPECT_EQ(s->table[tess::kCondorDelta][1], 1u);
  EXPECT_EQ(s->table[tess::kCondorLowParts][7], 4501u);
}

TEST(CondorStats, DampingBlendsWithTheSavedRecordWhereItsScaleAgrees) {
  struct Case {
    bool saved;
    uint32_t saved_scale;
    uint32_t tokens, offsets;  // expected from current 100, saved 60
  } cases[] = {{false, 0, (100 + 5) >> 3, (100 + 5) >> 3},
               {true, 3, (100 + 60 + 11) >> 4, (100 + 60 + 11) >> 4},
               {true, 0, (100 + 60 + 11) >> 4, (100 + 5) >> 3}};
  for (const Case& c : cases) {
    auto s = ZeroStats();
    auto saved = ZeroStats();
    s->offset_scale = 3;
    saved->offset_scale = c.saved_scale;
    for (auto& counts : s->table) counts[9] = 100;
    for (auto& counts : saved->table) counts[9] = 60;
    tess::DampCondorStats(s.get(), c.saved ? saved.get() : nullptr);
    EXPECT_EQ(s->table[tess::kCondorTokens][9], c.tokens);
    EXPECT_EQ(s->table[tess::kCondorOffsetCodes][9], c.offsets);
    EXPECT_EQ(s->table[tess::kCondorLowParts][9], c.offsets);
    EXPECT_EQ(s->offset_scale, 3u);
  }
}

// Long runs and matches cost code 255, 64 per Elias-gamma step of the
// excess / 64 and 224 more; the code itself never goes past 255.
TEST(CondorStats, LongRunsAndMatchesPriceCode255AndTheirExcess) {
  auto s = ZeroStats();
  for (int i = 0; i < 256; ++i) {
    s->table[tess::kCondorRunCodes][i] = uint32_t(i + 1);
    s->table[tess::kCondorMatchCodes][i] = uint32_t(256 - i);
    s->table[tess::kCondorTokens][i] = 1;
  }
  auto p = std::make_unique<tess::CondorPrices>();
  tess::BuildCondorPrices(*s, 1, p.get());
  struct Case {
    uint32_t n;
    int32_t steps;
  } cases[] = {{258, 0}, {258 + 63, 0}, {258 + 64, 1}, {258 + 64 * 3, 2}, {258 + 0x10000, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(tess::CondorRunPrice(*p, c.n), p->run[255] + 64 * c.steps + 224) << c.n;
    const uint32_t len = c.n + 6;  // the same excess for a match
    EXPECT_EQ(tess::CondorMatchPrice(*p, len, 0, 7, 0), p->token[0][7 + 32 * 7] + p->match[255] + 64 * c.steps + 224)
        << len;
  }
  EXPECT_EQ(tess::CondorRunPrice(*p, 257), p->run[254]);
  EXPECT_EQ(tess::CondorRunPrice(*p, 2), 0);
  EXPECT_EQ(tess::CondorMatchPrice(*p, 263, 2, 1, 0), p->token[0][7 + 16 + 32] + p->match[254]);
  EXPECT_EQ(tess::CondorMatchPrice(*p, 8, 0, 0, 0), p->token[0][6]);
}

// Literals are priced in the layout's tables, token bytes in the table of
// their literal start mod 8 when the assembly wrote eight token streams.
TEST(CondorStats, PricesFollowTheLayoutAndTheTokenStreams) {
  auto s = ZeroStats();
  for (int i = 0; i < 256; ++i) s->table[tess::kCondorByNibble + 3][i] = i == 0x41 ? 1000 : 1;
  s->table[tess::kCondorTokens8 + 5][0x08] = 1000;
  s->table[tess::kCondorTokens8 + 5][0x09] = 1;
  s->eight_token_streams = 1;
  auto p = std::make_unique<tess::CondorPrices>();
  tess::BuildCondorPrices(*s, 4, p.get());
  const uint8_t src[] = {0x35, 0x41, 0x41};
  // After 0x35 (nibble 3) the common byte is cheap; after 0x41 (nibble 4) not.
  EXPECT_LT(tess::CondorLiteralPrice(*p, src, 1, 1, true), tess::CondorLiteralPrice(*p, src, 2, 1, true));
  EXPECT_LT(tess::CondorMatchPrice(*p, 2, 1, 0, 13), tess::CondorMatchPrice(*p, 2, 1, 0, 12));
}

}  // namespace
}  // namespace tess_test
