// The Falcon encoder at its fast levels: round trips through the decoder,
// the token writer's and the bit area's exact bytes, and what the parsers
// must never produce.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "codec/encode/driver/level_options.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/falcon/bit_area.h"
#include "codec/encode/falcon/falcon_assemble.h"
#include "codec/encode/falcon/falcon_encoder.h"
#include "codec/encode/falcon/falcon_streams.h"
#include "support/round_trip.h"
#include "support/sample_data.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

constexpr int kFalconCodec = 8;

TEST(FalconEncoder, RoundTripsAtEveryFastLevel) {
  const size_t sizes[] = {128, 129, 0x20000, 0x20001, 0x40000 * 2 + 12345};
  for (int level = -3; level <= 4; ++level) {
    for (SampleKind kind : kAllSampleKinds) {
      for (size_t n : sizes) {
        SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind) + " " + std::to_string(n));
        ExpectRoundTrip(kFalconCodec, level, MakeSample(kind, n, uint32_t(n)));
        if (HasFailure()) return;
      }
    }
  }
}

// Levels without an encoder store every slice (0 and below -3: an
// uncompressed block here) or, from level 3 on, may code it as one array;
// the fast levels do far better on text.
TEST(FalconEncoder, LevelsWithoutEncoderGiveUpAndFastLevelsCompress) {
  const Bytes text = MakeSample(SampleKind::kText, 0x40000);
  for (int level : {0, -4}) EXPECT_EQ(ExpectRoundTrip(kFalconCodec, level, text).size(), text.size() + 2) << level;
  for (int level : {5, 9}) ExpectRoundTrip(kFalconCodec, level, text);
  for (int level = -3; level <= 4; ++level) {
    if (level == 0) continue;
    EXPECT_LT(ExpectRoundTrip(kFalconCodec, level, text).size(), text.size() / 2) << level;
  }
}

class FalconStreamsTest : public ::testing::Test {
 protected:
  void Init(const Bytes& src, bool delta = true) {
    source = src;
    scratch.reset(new uint8_t[tess::FalconStreamsSize(uint32_t(src.size()))]);
    tess::InitFalconStreams(s, source.data(), uint32_t(source.size()), delta, scratch.get());
  }
  Bytes Tokens() const { return Bytes(s.tokens, s.token_cursor); }
  Bytes LengthCodes() const { return Bytes(s.length_codes, s.length_cursor); }

  Bytes source;
  std::unique_ptr<uint8_t[]> scratch;
  tess::FalconStreams s;
};

TEST_F(FalconStreamsTest, TokenBytesLengthCodesAndOffsetCodes) {
  Init(MakeSample(SampleKind::kRandom, 1000));
  // 3 literals and a 2-byte match at recent offset 0.
  tess::FalconWriteToken(s, source.data() + 8, 3, 2, 0);
  EXPECT_EQ(Tokens(), Bytes({0x03}));
  EXPECT_EQ(LengthCodes(), Bytes({0}));
  // A 300-byte match at the new distance 100, no literals.
  tess::FalconWriteToken(s, source.data() + 13, 0, 300, 100);
  EXPECT_EQ(Tokens(), Bytes({0x03, 0xFC}));
  EXPECT_EQ(LengthCodes(), Bytes({0, 255}));
  ASSERT_EQ(s.long_count, 1u);
  EXPECT_EQ(s.long_lengths[0], 28u);
  ASSERT_EQ(s.offset_count, 1u);
  EXPECT_EQ(s.offset_codes[0], 0x0C);
  EXPECT_EQ(s.recent[0], 100u);
  EXPECT_EQ(s.recent[1], 8u);
  EXPECT_EQ(s.delta_ref, 100u);
  // Long literal runs and matches, and the two forms of plain codes.
  const struct {
    uint32_t lits, match;
    Bytes codes;
    std::vector<uint32_t> longs;
  } runs[] = {{8, 16, {5}, {}}, {257, 17, {254, 0}, {}}, {258, 271, {255, 254}, {0}}, {300, 272, {255, 255}, {42, 0}}};
  for (const auto& r : runs) {
    Init(MakeSample(SampleKind::kRandom, 2000));
    tess::FalconWriteToken(s, source.data() + 8, r.lits, r.match, -1);
    EXPECT_EQ(LengthCodes(), r.codes);
    EXPECT_EQ(std::vector<uint32_t>(s.long_lengths, s.long_lengths + s.long_count), r.longs);
    EXPECT_EQ(Tokens()[0] >> 6, 1);
  }
  EXPECT_EQ(tess::FalconPlainOffsetCode(8), 0x00u);
  EXPECT_EQ(tess::FalconPlainOffsetCode(0x7FFF07), 0xEFu);
  EXPECT_EQ(tess::FalconPlainOffsetCode(0x7FFF08), 0xF0u);
  EXPECT_EQ(tess::FalconPlainOffsetCode((1u << 30) - 1), 0xF0u | 29);
}

TEST_F(FalconStreamsTest, BitAreaOfOneOffsetAndOneLongLength) {
  // Offset 100 (code 0x0C, 4 extra bits of value 5) and the long length 28:
  // forward 0101 then 1 011100; backward the count 1 as gamma 010.
  const uint8_t codes[] = {0x0C};
  const uint32_t distances[] = {100};
  const uint32_t longs[] = {28};
  uint8_t area[64];
  const int32_t len = tess::WriteBitArea(area, area + sizeof(area), codes, distances, 1, 0, longs, 1);
  EXPECT_EQ(Bytes(area, area + len), Bytes({0x5B, 0x80, 0x40}));
  // Streams that would come within 8 bytes of each other fail.
  EXPECT_EQ(tess::WriteBitArea(area, area + 10, codes, distances, 1, 0, longs, 1), -1);
}

// Assembles the streams as the first slice of a stream and decodes it.
int32_t AssembleAndDecode(tess::FalconStreams& s, const Bytes& source, Bytes* payload, int32_t* mode,
                          const tess::FalconAssembleArgs& args = {0xCD, 0.01f, 4, false, true},
                          tess::FalconStats* stats = nullptr) {
  Bytes out(source.size() + 0x1000);
  float cost = 0;
  const int32_t len = tess::FalconAssembleSlice(s, out.data(), out.data() + out.size(), args, stats, mode, &cost);
  EXPECT_TRUE(len >= 0 && len < int32_t(source.size())) << len;
  if (len < 0 || len >= int32_t(source.size())) return -1;
  payload->assign(out.begin(), out.begin() + len);
  const Bytes stream =
      StreamBuilder().Block(kFalcon, false, true).LongQuantum(SliceWithHeader(*payload, uint32_t(*mode))).bytes();
  Bytes back(source.size());
  const int32_t decoded = Tess_Decompress(stream.data(), int32_t(stream.size()), back.data(), back.size());
  EXPECT_EQ(decoded, int32_t(source.size()));
  if (decoded != int32_t(source.size())) return -1;
  EXPECT_EQ(back, source);
  return len;
}

TEST_F(FalconStreamsTest, FirstSliceStartsWithItsRawBytesAndShortLiteralsAreStored) {
  // 8 initial bytes, 31 literals, then a match at distance 8 to the end.
  Bytes src = MakeSample(SampleKind::kRandom, 200, 3);
  for (size_t i = 39; i < src.size(); ++i) src[i] = src[i - 8];
  Init(src);
  tess::FalconWriteToken(s, source.data() + 8, 31, 161, 8);
  Bytes payload;
  int32_t mode = -1;
  ASSERT_GT(AssembleAndDecode(s, source, &payload, &mode), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 8), Bytes(src.begin(), src.begin() + 8));
  EXPECT_EQ(Bytes(payload.begin() + 8, payload.begin() + 11), Bytes({0x00, 0x00, 0x1F}));
  EXPECT_EQ(Bytes(payload.begin() + 11, payload.begin() + 42), Bytes(src.begin() + 8, src.begin() + 39));
}

// One token of a hand-made plan: literals, match length, offset field (a new
// distance, or 0, -1, -2 for a recent offset).
struct PlanStep {
  uint32_t lits, len;
  int64_t offset;
};

// Data that the plan's tokens produce by the decoder's rules, after 8
// initial bytes and followed by 120 literals.
Bytes DataFromPlan(const std::vector<PlanStep>& plan) {
  Bytes src = MakeSample(SampleKind::kRandom, 8, 9);
  const Bytes noise = MakeSample(SampleKind::kRandom, 0x10000, 10);
  uint32_t recent[3] = {8, 8, 8};
  size_t next_noise = 0;
  for (const PlanStep& st : plan) {
    for (uint32_t i = 0; i < st.lits; ++i) src.push_back(noise[next_noise++]);
    uint32_t d;
    if (st.offset > 0) {
      d = uint32_t(st.offset);
      recent[2] = recent[1];
      recent[1] = recent[0];
    } else {
      const int idx = int(-st.offset);
      d = recent[idx];
      for (int i = idx; i > 0; --i) recent[i] = recent[i - 1];
    }
    recent[0] = d;
    for (uint32_t i = 0; i < st.len; ++i) src.push_back(src[src.size() - d]);
  }
  for (int i = 0; i < 120; ++i) src.push_back(noise[next_noise++]);
  return src;
}

void WritePlan(tess::FalconStreams& s, const std::vector<PlanStep>& plan) {
  const uint8_t* q = s.source + 8;
  for (const PlanStep& st : plan) {
    tess::FalconWriteToken(s, q, st.lits, st.len, st.offset);
    q += st.lits + st.len;
  }
  tess::FalconFinishLiterals(s, q, s.source + s.n);
}

TEST_F(FalconStreamsTest, NewDistanceEqualToARecentOffsetDecodes) {
  // A new distance moves to the front even when it equals a recent one, and
  // later recent indices refer to that list.
  const std::vector<PlanStep> plan = {{40, 5, 16}, {3, 6, 24}, {2, 5, 16}, {1, 4, -1},
                                      {2, 4, -2},  {3, 5, 24}, {0, 3, -2}, {1, 6, 0}};
  Init(DataFromPlan(plan));
  WritePlan(s, plan);
  Bytes payload;
  int32_t mode = -1;
  EXPECT_GT(AssembleAndDecode(s, source, &payload, &mode), 0);
}

TEST_F(FalconStreamsTest, ScaledOffsetsAreChosenForDistancesOfOneStrideAndDecode) {
  // Distances that are all multiples of 24: from level 4 on, with scaled
  // offsets allowed, the stride is among the candidate scales.
  std::vector<PlanStep> plan = {{300, 4, 8}};
  for (uint32_t i = 0; i < 200; ++i) plan.push_back({3, 5, int64_t(24 * (1 + (i * 7) % 12))});
  const Bytes data = DataFromPlan(plan);
  for (int32_t level : {3, 5}) {
    SCOPED_TRACE(level);
    Init(data);
    WritePlan(s, plan);
    tess::FalconStats stats;
    Bytes payload;
    int32_t mode = -1;
    EXPECT_GT(AssembleAndDecode(s, source, &payload, &mode, {0xDF, 0.01f, level, true, true}, &stats), 0);
    EXPECT_EQ(stats.offset_scale, level >= 4 ? 24u : 0u);
    uint32_t tokens = 0;
    for (uint32_t c : stats.tokens) tokens += c;
    EXPECT_EQ(tokens, s.token_count());
  }
}

// Replays the parsed tokens of a slice from `start`: where each match ends,
// and the bytes the matches cover.
std::vector<uint32_t> MatchEnds(const tess::FalconStreams& s, uint32_t start, uint32_t* matched) {
  std::vector<uint32_t> ends;
  const uint8_t* lc = s.length_codes;
  const uint32_t* ll = s.long_lengths;
  auto next_length = [&] { return *lc == 255 ? (++lc, *ll++ + 258) : uint32_t(*lc++) + 3; };
  uint32_t pos = start;
  *matched = 0;
  for (const uint8_t* t = s.tokens; t < s.token_cursor; ++t) {
    const uint32_t a = *t & 3, m = (*t >> 2) & 15;
    pos += a < 3 ? a : next_length();
    const uint32_t len = m < 15 ? m + 2 : next_length() + 14;
    pos += len;
    *matched += len;
    ends.push_back(pos);
  }
  return ends;
}

class FalconParse : public ::testing::TestWithParam<int> {
 protected:
  // Parses the first slice of `src` (as the first slice of a stream).
  void Parse(const Bytes& src) {
    source = src;
    lz = tess::lzcoder{};
    const int level = GetParam();
    tess::FalconSetup(&lz, kFalconCodec, int32_t(source.size()), level, tess::LevelOptionsFor(level), source.data(),
                      source.data());
    ASSERT_TRUE(lz.hasher);
    n = uint32_t(std::min<size_t>(source.size(), 0x20000));
    scratch.reset(new uint8_t[tess::FalconStreamsSize(n)]);
    tess::InitFalconStreams(s, source.data(), n, tess::FalconLevelCodesDeltaLiterals(level), scratch.get());
    tess::FalconParseSlice(lz, s, true);
  }
  Bytes source;
  tess::lzcoder lz;
  uint32_t n = 0;
  std::unique_ptr<uint8_t[]> scratch;
  tess::FalconStreams s;
};

TEST_P(FalconParse, NoMatchEndsWithinEightBytesOfTheSliceEnd) {
  for (SampleKind kind : kAllSampleKinds) {
    for (size_t size : {size_t(129), size_t(1000), size_t(0x20000)}) {
      SCOPED_TRACE(SampleName(kind) + " " + std::to_string(size));
      Parse(MakeSample(kind, size, 5));
      uint32_t matched = 0;
      for (uint32_t end : MatchEnds(s, 8, &matched)) ASSERT_LE(end, n - 8);
      EXPECT_EQ(s.literal_count() + matched, n - 8);
    }
  }
}

// At the slice start all recent offsets are 8: a first match at distance 8
// with no literals before it is written as recent offset 1 at levels 2 to 4
// (level 1 tries recent offset 1 first anyway; levels -1 to -3 use only
// recent offset 0).
TEST_P(FalconParse, FirstRecentMatchAtTheSliceStartUsesRecentOffsetOne) {
  Bytes src = MakeSample(SampleKind::kRandom, 8, 11);
  for (size_t i = 8; i < 600; ++i) src.push_back(src[i - 8]);
  Bytes tail = MakeSample(SampleKind::kRandom, 100, 12);
  src.insert(src.end(), tail.begin(), tail.end());
  Parse(src);
  ASSERT_GE(s.token_count(), 1u);
  const int level = GetParam();
  // Levels -1 to -3 find the match one byte ahead and extend it back.
  EXPECT_EQ(s.tokens[0] >> 6, level >= 1 ? 1 : 0) << "token " << int(s.tokens[0]);
  EXPECT_EQ(s.tokens[0] & 3, 0);
}

INSTANTIATE_TEST_SUITE_P(FastLevels, FalconParse, ::testing::Values(-3, -2, -1, 1, 2, 3, 4));

}  // namespace
}  // namespace tess_test
