// The Condor encoder at its fast levels: round trips through the decoder,
// token bytes and length codes, the literal layouts and token-stream forms
// the assembly picks, and what the parsers must never produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "codec/encode/condor/condor_assemble.h"
#include "codec/encode/condor/condor_encoder.h"
#include "codec/encode/condor/condor_fast_parse.h"
#include "codec/encode/condor/condor_tokens.h"
#include "codec/encode/driver/level_options.h"
#include "codec/encode/driver/lzcoder.h"
#include "support/round_trip.h"
#include "support/sample_data.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

constexpr int kCondorCodec = 13;

TEST(CondorEncoder, RoundTripsAtEveryFastLevel) {
  const size_t sizes[] = {128, 129, 0x20001, 0x40000 * 2 + 12345};
  for (int level = 1; level <= 4; ++level) {
    for (SampleKind kind : kAllSampleKinds) {
      for (size_t n : sizes) {
        SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind) + " " + std::to_string(n));
        ExpectRoundTrip(kCondorCodec, level, MakeSample(kind, n, uint32_t(n)));
        if (HasFailure()) return;
      }
    }
  }
}

// Levels without an encoder still give valid streams (stored or one
// entropy-coded array per slice); the encoding levels do far better on text.
TEST(CondorEncoder, LevelsWithoutEncoderGiveUpAndOthersCompress) {
  const Bytes text = MakeSample(SampleKind::kText, 0x40000);
  size_t entropy_only = 0;
  for (int level : {0, -1}) entropy_only = ExpectRoundTrip(kCondorCodec, level, text).size();
  for (int level = 1; level <= 9; ++level) {
    const size_t len = ExpectRoundTrip(kCondorCodec, level, text).size();
    EXPECT_LT(len, text.size() / 2) << level;
    EXPECT_LT(len, entropy_only) << level;
  }
}

// ---- hand-made token lists ---------------------------------------------------

// One token of a plan: literals, match length, offset field (a new
// distance, or 0 to -6 for a recent offset).
struct PlanStep {
  uint32_t lits, len;
  int32_t offset;
};

// Makes the literal at the end of `src`: the index within its run and the
// delta reference in force.
using LiteralFn = std::function<uint8_t(const Bytes& src, uint32_t run_index, uint32_t delta_ref)>;

LiteralFn Noise(uint32_t seed) {
  auto noise = std::make_shared<Bytes>(MakeSample(SampleKind::kRandom, 0x40000, seed));
  auto next = std::make_shared<size_t>(0);
  return [noise, next](const Bytes&, uint32_t, uint32_t) { return (*noise)[(*next)++ % noise->size()]; };
}

// The bytes the plan's tokens produce by the decoder's rules, after 8
// random initial bytes and followed by `trailing` literals.
Bytes DataFromPlan(const std::vector<PlanStep>& plan, uint32_t trailing, LiteralFn lit = Noise(10)) {
  Bytes src = MakeSample(SampleKind::kRandom, 8, 9);
  uint32_t recent[7] = {8, 8, 8, 8, 8, 8, 8};
  for (const PlanStep& st : plan) {
    for (uint32_t i = 0; i < st.lits; ++i) src.push_back(lit(src, i, recent[0]));
    uint32_t d;
    if (st.offset > 0) {
      d = uint32_t(st.offset);
      for (int j = 6; j > 0; --j) recent[j] = recent[j - 1];
    } else {
      const int idx = -st.offset;
      d = recent[idx];
      for (int j = idx; j > 0; --j) recent[j] = recent[j - 1];
    }
    recent[0] = d;
    for (uint32_t i = 0; i < st.len; ++i) src.push_back(src[src.size() - d]);
  }
  for (uint32_t i = 0; i < trailing; ++i) src.push_back(lit(src, i, recent[0]));
  return src;
}

void ListFromPlan(tess::CondorTokenList& list, const Bytes& src, const std::vector<PlanStep>& plan) {
  tess::InitCondorTokens(list, src.data(), uint32_t(src.size()));
  uint32_t pos = 8;
  for (const PlanStep& st : plan) {
    tess::CondorAddToken(list, pos, st.lits, st.len, st.offset);
    pos += st.lits + st.len;
  }
  tess::CondorFinishTokens(list, pos);
}

constexpr tess::CondorAssembleArgs kLevel4{0xFF, 0.0025f, 4, 8, true};

// Assembles the list as the first slice of a stream and decodes it.
struct Assembled {
  Bytes payload;
  int32_t mode = -1;
  tess::CondorAssembleReport report;
};

Assembled AssembleAndDecode(const tess::CondorTokenList& list, const Bytes& source,
                            const tess::CondorAssembleArgs& args = kLevel4) {
  Assembled a;
  Bytes out(source.size() + 0x1000);
  float cost = 0;
  const int32_t len =
      tess::CondorAssembleSlice(list, out.data(), out.data() + out.size(), args, &a.mode, &cost, &a.report);
  EXPECT_TRUE(len > 0 && len < int32_t(source.size())) << len;
  if (len <= 0 || len >= int32_t(source.size())) return a;
  EXPECT_LT(cost, float(source.size()));
  a.payload.assign(out.begin(), out.begin() + len);
  const Bytes stream =
      StreamBuilder().Block(kCondor, false, true).LongQuantum(SliceWithHeader(a.payload, uint32_t(a.mode))).bytes();
  Bytes back(source.size());
  EXPECT_EQ(Tess_Decompress(stream.data(), int32_t(stream.size()), back.data(), back.size()), int32_t(source.size()));
  EXPECT_EQ(back, source);
  return a;
}

TEST(CondorAssemble, TokenBytesOfRecentAndNewOffsets) {
  // Four new distances fill recent offsets 0-3 with 40, 32, 24, 16; then 2
  // literals and a 5-byte match at recent offset 3: 3 + 16 + 96 = 0x73.
  const std::vector<PlanStep> plan = {{100, 4, 16}, {1, 4, 24},  {1, 4, 32}, {1, 4, 40},
                                      {2, 5, -3},   {0, 2, 100}, {5, 60, 0}, {0, 6, -6}};
  const Bytes src = DataFromPlan(plan, 40);
  tess::CondorTokenList list;
  ListFromPlan(list, src, plan);
  const uint8_t expected[] = {0xFA, 0xEA, 0xEA, 0xEA, 0x73, 0xE0, 0x1F, 0xC4};
  ASSERT_EQ(list.tokens.size(), std::size(expected));
  for (size_t i = 0; i < list.tokens.size(); ++i) EXPECT_EQ(tess::CondorTokenByte(list.tokens[i]), expected[i]) << i;
  const Assembled a = AssembleAndDecode(list, src);
  EXPECT_FALSE(a.report.eight_token_streams);
}

TEST(CondorAssemble, LengthCodesFillTheArrayFromBothEnds) {
  struct Case {
    std::vector<PlanStep> plan;
    std::vector<uint8_t> codes;
    int32_t run_codes;
    std::vector<uint32_t> long_lengths;
  };
  const Case cases[] = {
      // A 9-byte match writes code 0 at the back, an 8-byte one nothing.
      {{{5, 9, 8}}, {2, 0}, 1, {}},
      {{{5, 8, 8}}, {2}, 1, {}},
      // Runs from the front in token order, matches from the back in reverse.
      {{{3, 10, 8}, {4, 2, 0}, {0, 20, 24}}, {0, 1, 11, 1}, 2, {}},
      // Long lengths in the array's order: the runs', then the matches' from
      // the last token back.
      {{{300, 300, 16}, {1, 400, 24}, {260, 264, 0}}, {255, 255, 255, 255, 255}, 2, {42, 2, 0, 136, 36}},
  };
  for (const Case& c : cases) {
    const Bytes src = DataFromPlan(c.plan, 64, [](const Bytes&, uint32_t, uint32_t) { return uint8_t(0x20); });
    tess::CondorTokenList list;
    ListFromPlan(list, src, c.plan);
    tess::CondorLengths lengths;
    tess::BuildCondorLengths(list, &lengths);
    EXPECT_EQ(lengths.codes, c.codes);
    EXPECT_EQ(lengths.run_codes, c.run_codes);
    EXPECT_EQ(lengths.long_lengths, c.long_lengths);
    AssembleAndDecode(list, src);
  }
}

TEST(CondorAssemble, ThirtyOneLiteralsAreStoredRaw) {
  // 8 initial bytes, 20 literals, a 150-byte match at distance 8 and 11
  // trailing literals.
  const std::vector<PlanStep> plan = {{20, 150, 8}};
  const Bytes src = DataFromPlan(plan, 11);
  tess::CondorTokenList list;
  ListFromPlan(list, src, plan);
  ASSERT_EQ(list.stats.count, 31u);
  const Assembled a = AssembleAndDecode(list, src);
  EXPECT_EQ(a.mode, 1);
  Bytes stored = {0x00, 0x00, 0x1F};
  stored.insert(stored.end(), src.begin() + 8, src.begin() + 28);
  stored.insert(stored.end(), src.end() - 11, src.end());
  EXPECT_NE(std::search(a.payload.begin(), a.payload.end(), stored.begin(), stored.end()), a.payload.end());
}

TEST(CondorAssemble, RecentZeroRightBehindAMatchIsRecentOneOnlyWhenBothAreEqual) {
  struct Case {
    std::vector<PlanStep> plan;
    int32_t second_offset;
  };
  const Case cases[] = {
      // At the slice start every recent offset is 8.
      {{{0, 60, 0}, {0, 40, 0}}, -1},
      // After a new distance 100, recent offset 1 still holds 8.
      {{{120, 60, 100}, {0, 40, 0}}, 0},
  };
  for (const Case& c : cases) {
    const Bytes src = DataFromPlan(c.plan, 20);
    tess::CondorTokenList list;
    ListFromPlan(list, src, c.plan);
    EXPECT_EQ(list.tokens[1].offset, c.second_offset);
    AssembleAndDecode(list, src);
  }
}

TEST(CondorAssemble, DistancesBelowEightAreScaledAndKeepRawLiterals) {
  // Text-like literals that delta coding would favour, and matches at
  // distances 1 to 7, which only scaled offsets can carry.
  std::vector<PlanStep> plan;
  for (int i = 0; i < 400; ++i) plan.push_back({6, 5, int32_t(1 + i % 7)});
  const Bytes src = DataFromPlan(plan, 30, [](const Bytes& s, uint32_t, uint32_t d) {
    return uint8_t(s[s.size() - d] + (s.size() % 3 == 0 ? 1 : 0));
  });
  tess::CondorTokenList list;
  ListFromPlan(list, src, plan);
  const Assembled a = AssembleAndDecode(list, src, {0xFF, 0.0025f, 9, 1, true});
  EXPECT_TRUE(a.mode == 1 || a.mode == 4) << a.mode;
  EXPECT_GE(a.report.offset_scale, 1u);
}

// ---- literal layouts and token-stream forms ------------------------------------

// A slice of literals only (no tokens: the delta reference stays 8), each
// made by `make` from the bytes before it and its slice position.
Bytes LiteralSlice(size_t n, const std::function<uint8_t(const Bytes&, size_t, uint32_t)>& make) {
  Bytes src = MakeSample(SampleKind::kRandom, 8, 21);
  const Bytes noise = MakeSample(SampleKind::kRandom, n, 22);
  while (src.size() < n) src.push_back(make(src, src.size(), noise[src.size()]));
  return src;
}

TEST(CondorAssemble, EveryLiteralLayoutIsChosenWhereItPays) {
  static constexpr uint8_t kNext[16] = {7, 12, 3, 9, 0, 14, 5, 11, 2, 15, 8, 1, 13, 4, 10, 6};
  struct Case {
    int mode;
    std::function<uint8_t(const Bytes&, size_t, uint32_t)> make;
  };
  const Case cases[] = {
      {0, [](const Bytes& s, size_t i, uint32_t r) { return uint8_t(s[i - 8] + (r & 1)); }},
      {1, [](const Bytes&, size_t, uint32_t r) { return uint8_t('a' + r % 16); }},
      {3, [](const Bytes& s, size_t i, uint32_t r) { return uint8_t(s[i - 8] + 64 * (i % 4) + (r & 1)); }},
      {5, [](const Bytes& s, size_t i, uint32_t r) { return uint8_t(s[i - 8] + 16 * (i % 16) + (r & 1)); }},
      {4, [](const Bytes& s, size_t i,
             uint32_t r) { return (r >> 5) == 0 ? uint8_t(r * 37) : uint8_t(kNext[s[i - 1] >> 4] << 4 | (r & 3)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const Bytes src = LiteralSlice(0x8000, c.make);
    tess::CondorTokenList list;
    ListFromPlan(list, src, {});
    EXPECT_EQ(AssembleAndDecode(list, src).mode, c.mode);
  }

  // Mode 2: each run starts with a byte of noise; the rest repeat the byte
  // one delta reference back.
  std::vector<PlanStep> plan = {{10, 6, 16}};
  for (int i = 0; i < 2000; ++i) plan.push_back({10, 6, 0});
  const LiteralFn noise = Noise(23);
  const Bytes src = DataFromPlan(
      plan, 50, [noise](const Bytes& s, uint32_t k, uint32_t d) { return k == 0 ? noise(s, k, d) : s[s.size() - d]; });
  tess::CondorTokenList list;
  ListFromPlan(list, src, plan);
  EXPECT_EQ(AssembleAndDecode(list, src).mode, 2);
}

TEST(CondorAssemble, TokensGoToEightStreamsWhenTheirPositionPredictsThem) {
  // Tokens of 1 literal + 3 bytes and 2 literals + 2 bytes alternate, so the
  // token whose literals start at 0 mod 8 is always the first kind.
  std::vector<PlanStep> plan;
  for (int i = 0; i < 2000; ++i) {
    plan.push_back({1, 3, 0});
    plan.push_back({2, 2, 0});
  }
  const Bytes src = DataFromPlan(plan, 40);
  tess::CondorTokenList list;
  ListFromPlan(list, src, plan);
  const Assembled a = AssembleAndDecode(list, src);
  EXPECT_TRUE(a.report.eight_token_streams);
}

// ---- the parsers -----------------------------------------------------------------

class CondorParse : public ::testing::TestWithParam<int> {};

// No literal run of a token reaches the last 16 bytes and no match the last
// 8, or the decoder's block copies would run past the slice.
TEST_P(CondorParse, TokensKeepTheEndMargins) {
  const int level = GetParam();
  for (SampleKind kind : {SampleKind::kRuns, SampleKind::kText, SampleKind::kBinary}) {
    const Bytes src = MakeSample(kind, 0x8000, 5);
    tess::lzcoder lz;
    tess::CondorSetup(&lz, kCondorCodec, int32_t(src.size()), level, tess::LevelOptionsFor(level), src.data(),
                      src.data());
    auto* finder = static_cast<tess::CondorMatchFinder*>(lz.hasher.get());
    ASSERT_NE(finder, nullptr);
    tess::CondorTokenList list;
    tess::InitCondorTokens(list, src.data(), uint32_t(src.size()));
    const tess::CondorParseContext ctx{&list, src.data() + 8, src.data() + src.size(), 1u << 30, 4};
    if (level == 1)
      tess::CondorParseFast(ctx, finder->single, level);
    else
      tess::CondorParseFast(ctx, finder->bucket, level);
    ASSERT_FALSE(list.tokens.empty());
    const uint32_t n = uint32_t(src.size());
    for (const tess::CondorToken& t : list.tokens) {
      EXPECT_LT(t.lit_start + t.lit_count, n - 16);
      EXPECT_LE(t.lit_start + t.lit_count + t.match_len, n - 8);
    }
    AssembleAndDecode(list, src, {lz.entropy_flags, lz.speed_tradeoff, level, 8, true});
  }
}

INSTANTIATE_TEST_SUITE_P(FastLevels, CondorParse, ::testing::Values(1, 2, 3, 4));

}  // namespace
}  // namespace tess_test
