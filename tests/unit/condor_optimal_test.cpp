// The Condor optimal levels (5 to 9) on candidate tables built by exhaustive
// search: the slice encoder's payloads decode with the real decoder, the
// attempts run as the level says, the dynamic program's offsets are those
// the decoder reads, statistics carry over to the next slice, and the parse
// that codes distances below 8 finds what the other cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/encode/condor/condor_dynamic_program.h"
#include "codec/encode/condor/condor_encoder.h"
#include "codec/encode/condor/condor_optimal.h"
#include "codec/encode/condor/condor_stats.h"
#include "codec/encode/condor/condor_tokens.h"
#include "codec/encode/driver/level_options.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"
#include "codec/encode/match/match_table.h"
#include "support/brute_force_matches.h"
#include "support/round_trip.h"
#include "support/sample_data.h"
#include "support/slice_writer.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

constexpr int kCondorCodec = 13;

// One Tess_Compress call's state at an optimal level, driven slice by slice
// with candidate tables from exhaustive search.
class OptimalCoder {
 public:
  explicit OptimalCoder(int level) : lz_(std::make_unique<tess::lzcoder>()) {
    static const uint8_t kWindow[1] = {0};
    tess::CondorSetup(lz_.get(), kCondorCodec, 0x20000, level, tess::LevelOptionsFor(level), kWindow, kWindow);
  }

  // Encodes the slice [pos, pos + n) of data. Returns the payload (the
  // slice's bytes when the encoder gives up) and its mode.
  std::pair<Bytes, int> Encode(const Bytes& data, size_t pos, size_t n, tess::CondorOptimalReport* report = nullptr) {
    tess::MatchTable table;
    FillBruteForceMatchTable(&table, data.data(), int32_t(pos + n), int32_t(pos));
    Bytes out(n + 0x1000);
    int32_t mode = -1;
    float cost = 0;
    last_result_ = tess::CondorOptimalSlice(lz_.get(), &slots_, table, data.data() + pos, int32_t(n), out.data(),
                                            out.data() + out.size(), int64_t(pos), &mode, &cost, report);
    if (last_result_ < 0 || size_t(last_result_) >= n) return {Bytes(data.begin() + pos, data.begin() + pos + n), 0};
    out.resize(size_t(last_result_));
    return {out, mode};
  }

  int last_result() const { return last_result_; }
  const tess::lzcoder& lz() const { return *lz_; }

 private:
  std::unique_ptr<tess::lzcoder> lz_;
  tess::ScratchSlots slots_;
  int last_result_ = 0;
};

// Replays tokens the way the decoder reads them (seven recent offsets, a
// used one moved to the front, a new one pushed in front) over the slice
// from `from`: every match must copy equal bytes, new distances must not be
// recent ones, and the tokens must end where the trailing literals start.
void ExpectTokensRebuild(const Bytes& data, uint32_t from, uint32_t min_distance, const tess::CondorToken* tokens,
                         uint32_t count, uint32_t trailing) {
  uint32_t recent[tess::kCondorRecentCount] = {8, 8, 8, 8, 8, 8, 8};
  uint32_t pos = from;
  for (uint32_t i = 0; i < count; ++i) {
    const tess::CondorToken& t = tokens[i];
    ASSERT_GE(t.match_len, 2u);
    ASSERT_EQ(t.lit_start, pos) << i;
    EXPECT_EQ(t.delta_ref, recent[0]) << i;
    int idx = tess::kCondorRecentCount - 1;
    uint32_t d;
    if (t.offset > 0) {
      d = uint32_t(t.offset);
      EXPECT_GE(d, min_distance);
      EXPECT_EQ(std::find(recent, recent + 7, d), recent + 7) << "token " << i << " distance " << d;
    } else {
      ASSERT_GE(t.offset, -6);
      idx = -t.offset;
      d = recent[idx];
    }
    for (int k = idx; k > 0; --k) recent[k] = recent[k - 1];
    recent[0] = d;
    pos += t.lit_count;
    ASSERT_GE(pos, d);
    ASSERT_LE(pos + t.match_len, data.size() - 8) << "token " << i;
    for (uint32_t k = 0; k < t.match_len; ++k) ASSERT_EQ(data[pos + k], data[pos + k - d]) << "token " << i;
    pos += t.match_len;
  }
  EXPECT_EQ(pos, trailing);
}

struct ProgramRun {
  bool ok = false;
  std::vector<tess::CondorToken> tokens;
  uint32_t trailing = 0;
};

// The dynamic program alone over a whole first slice, priced from empty
// statistics in the raw literal layout.
ProgramRun RunProgram(const Bytes& data, int level, uint32_t min_distance) {
  tess::MatchTable table;
  FillBruteForceMatchTable(&table, data.data(), int32_t(data.size()), 0);
  const uint32_t n = uint32_t(data.size());
  std::vector<tess::MatchPair> candidates(size_t(n) * tess::kMatchPairsPerPosition);
  tess::ReadSliceCandidates(table, data.data(), n, candidates.data());
  const tess::CandidateContext c{data.data(), n, 0, (1u << 30) - 8};
  std::vector<tess::CondorParseState> states(2 * (size_t(n) + 2));
  std::vector<uint32_t> lits(size_t(n) + 2);
  ProgramRun run;
  run.tokens.resize(n / 2 + 8);
  const tess::CondorDpBuffers buffers{states.data(), lits.data(), run.tokens.data(), uint32_t(run.tokens.size())};
  auto stats = std::make_unique<tess::CondorStats>();
  std::memset(stats.get(), 0, sizeof(*stats));
  // Distances below 8 exist only as scaled codes.
  stats->offset_scale = min_distance < 8 ? 1 : 0;
  tess::FalconDpSettings settings = tess::FalconDpSettingsFor(level, 0);
  if (min_distance < 8) settings.min_len = 3;
  uint32_t count = 0;
  run.ok = tess::CondorDynamicProgram(c, candidates.data(), 8, settings, min_distance, 1, stats.get(), buffers, &count,
                                      &run.trailing);
  run.tokens.resize(count);
  return run;
}

TEST(CondorOptimal, SlicesDecodeAtEveryLevelAndKind) {
  for (int level = 5; level <= 9; ++level) {
    for (SampleKind kind : kAllSampleKinds) {
      for (size_t n : {size_t(129), size_t(700), size_t(3000)}) {
        SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind) + " " + std::to_string(n));
        const Bytes data = BruteForceSizedSample(kind, n, uint32_t(n));
        OptimalCoder coder(level);
        const Bytes stream =
            AssembleStream(kCondor, data, [&](size_t pos, size_t len) { return coder.Encode(data, pos, len); });
        EXPECT_EQ(DecodeStream(stream, data.size()), data);
        if (HasFailure()) return;
      }
    }
  }
}

// Parse 1 runs its second baseline and its dynamic program only when its
// first baseline compresses; parse 2 runs at level 9 whatever parse 1 gave.
// On text the dynamic program beats the baselines at every level.
TEST(CondorOptimal, AttemptsRunAsTheLevelSays) {
  const Bytes text = BruteForceSizedSample(SampleKind::kText, 3000);
  const Bytes noise = BruteForceSizedSample(SampleKind::kRandom, 3000);
  struct Case {
    int level;
    const Bytes* data;
    int attempts;
    int programs;
  } cases[] = {{5, &text, 3, 1}, {6, &text, 3, 1},  {7, &text, 3, 1}, {8, &text, 3, 1},
               {9, &text, 5, 2}, {5, &noise, 1, 0}, {9, &noise, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    OptimalCoder coder(c.level);
    tess::CondorOptimalReport report;
    coder.Encode(*c.data, 0, c.data->size(), &report);
    EXPECT_EQ(report.attempts_run, c.attempts);
    EXPECT_EQ(report.programs_run, c.programs);
    if (c.data == &noise) {
      EXPECT_EQ(coder.last_result(), -1);
      EXPECT_EQ(report.kept, -1);
      EXPECT_TRUE(coder.lz().last_slice_stats.empty());
    } else {
      EXPECT_TRUE(report.kept == 3 || report.kept == 4) << report.kept;
    }
  }
}

// A dynamic-program result saves its statistics for the next slice; a
// 129-byte slice that does not compress leaves them as they were.
TEST(CondorOptimal, StatisticsCarryOverOnlyFromCompressedResults) {
  const Bytes text = BruteForceSizedSample(SampleKind::kText, 3000);
  const Bytes data = [&] {
    Bytes d = text;
    const Bytes noise = MakeSample(SampleKind::kRandom, 129, 3);
    d.insert(d.end(), noise.begin(), noise.end());
    return d;
  }();
  for (int level : {5, 9}) {
    SCOPED_TRACE(level);
    OptimalCoder coder(level);
    coder.Encode(data, 0, text.size());
    const tess::CondorStats* saved = tess::SavedCondorStats(coder.lz().last_slice_stats, 0);
    ASSERT_NE(saved, nullptr);
    uint64_t tokens = 0;
    for (uint32_t c : saved->table[tess::kCondorTokens]) tokens += c;
    EXPECT_GT(tokens, 0u);
    const std::vector<uint8_t> before = coder.lz().last_slice_stats;
    coder.Encode(data, text.size(), 129);
    EXPECT_EQ(coder.last_result(), -1);
    EXPECT_EQ(coder.lz().last_slice_stats, before);
  }
}

// The parse's recent lists push a new distance in front even when it equals
// a recent one; the decoder moves that one to the front instead. From the
// third token on the two differ: the offsets must be the decoder's.
TEST(CondorOptimal, OffsetsAreRebuiltAsTheDecoderKeepsItsRecentOffsets) {
  const uint32_t distances[] = {16, 24, 16, 8, 24, 40};
  const int32_t expected_offsets[] = {16, 24, -1, -2, -2, 40};
  const uint32_t expected_refs[] = {8, 16, 24, 16, 8, 24};
  tess::CondorToken tokens[6];
  for (int i = 0; i < 6; ++i) tokens[i] = {0, 0, 1, 4, int32_t(distances[i])};
  uint32_t recent[tess::kCondorRecentCount] = {8, 8, 8, 8, 8, 8, 8};
  // Two calls, as two windows: the recent offsets carry over.
  tess::CondorRecodeOffsets(tokens, 3, recent);
  tess::CondorRecodeOffsets(tokens + 3, 3, recent);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tokens[i].offset, expected_offsets[i]);
    EXPECT_EQ(tokens[i].delta_ref, expected_refs[i]);
  }
  const uint32_t final_recent[] = {40, 24, 8, 16, 8, 8, 8};
  EXPECT_TRUE(std::equal(recent, recent + 7, final_recent));
}

// The program's own recent lists push a new distance in front; the
// decoder moves an equal recent one instead. Blocks copied from 1000, 2000
// and 3000 bytes back in turn make the two part ways; the tokens must follow
// the decoder, at every level and with distances below 8 too.
TEST(CondorOptimal, ProgramTokensRebuildTheSliceWithTheDecodersRecentOffsets) {
  Bytes data = BruteForceSizedSample(SampleKind::kRandom, 6000, 5);
  for (size_t p = 3200; p + 40 < 5900; p += 40) {
    const size_t d = 1000 * (1 + (p / 40) % 3);
    for (size_t k = 0; k < 24; ++k) data[p + k] = data[p + k - d];
  }
  for (int level : {5, 6, 7, 8, 9}) {
    for (uint32_t min_distance : {8u, 1u}) {
      SCOPED_TRACE("level " + std::to_string(level) + " minimum distance " + std::to_string(min_distance));
      const ProgramRun run = RunProgram(data, level, min_distance);
      ASSERT_TRUE(run.ok);
      ExpectTokensRebuild(data, 8, min_distance, run.tokens.data(), uint32_t(run.tokens.size()), run.trailing);
      int recent_uses = 0;
      for (const auto& t : run.tokens) recent_uses += t.offset <= 0 && t.offset != 0;
      EXPECT_GT(recent_uses, 5);
    }
  }
  const Bytes text = BruteForceSizedSample(SampleKind::kText, 3000, 11);
  for (int level : {5, 8}) {
    const ProgramRun run = RunProgram(text, level, 1);
    ASSERT_TRUE(run.ok);
    ExpectTokensRebuild(text, 8, 1, run.tokens.data(), uint32_t(run.tokens.size()), run.trailing);
  }
}

// The parsers that search as they go write recent offset 0 right behind a
// match as recent offset 1 where both hold the same distance; the dynamic
// program's tokens keep the offset they were given.
TEST(CondorOptimal, DynamicProgramTokensKeepRecentZero) {
  const Bytes data = MakeSample(SampleKind::kText, 200, 1);
  for (auto recent_zero : {tess::CondorRecentZero::kRecodeAfterMatch, tess::CondorRecentZero::kKeep}) {
    tess::CondorTokenList list;
    tess::InitCondorTokens(list, data.data(), uint32_t(data.size()));
    tess::CondorAddToken(list, 8, 0, 4, 0, recent_zero);
    EXPECT_EQ(list.tokens[0].offset, recent_zero == tess::CondorRecentZero::kKeep ? 0 : -1);
  }
}

// Five random bytes repeated right after themselves, then six others: only
// distance 5 finds the repeats, and only level 9 codes it.
TEST(CondorOptimal, DistancesBelowEightAreFoundAtLevelNine) {
  const Bytes noise = MakeSample(SampleKind::kRandom, 4000, 5);
  Bytes data;
  for (size_t i = 0; data.size() + 16 <= 4000; i += 11) {
    data.insert(data.end(), noise.begin() + i, noise.begin() + i + 5);
    data.insert(data.end(), noise.begin() + i, noise.begin() + i + 5);
    data.insert(data.end(), noise.begin() + i + 5, noise.begin() + i + 11);
  }
  OptimalCoder level8(8);
  level8.Encode(data, 0, data.size());
  EXPECT_EQ(level8.last_result(), -1);

  OptimalCoder level9(9);
  tess::CondorOptimalReport report;
  const Bytes stream =
      AssembleStream(kCondor, data, [&](size_t pos, size_t len) { return level9.Encode(data, pos, len, &report); });
  EXPECT_TRUE(report.kept == 2 || report.kept == 4) << report.kept;
  EXPECT_EQ(report.kept_min_distance, 1);
  EXPECT_LT(level9.last_result(), int(data.size() * 7 / 8));
  EXPECT_EQ(DecodeStream(stream, data.size()), data);
}

// Every level and kind on one short and one just-over-a-slice input;
// several blocks (matches across slices and blocks, statistics carried on)
// at the lowest and highest level.
TEST(CondorOptimal, RoundTripsThroughTessCompress) {
  for (int level = 5; level <= 9; ++level) {
    for (SampleKind kind : kAllSampleKinds) {
      for (size_t n : {size_t(128), size_t(129), size_t(0x20001)}) {
        SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind) + " " + std::to_string(n));
        ExpectRoundTrip(kCondorCodec, level, MakeSample(kind, n, uint32_t(n)));
        if (HasFailure()) return;
      }
    }
  }
  for (int level : {5, 9}) {
    for (SampleKind kind : {SampleKind::kText, SampleKind::kRuns, SampleKind::kMixed}) {
      SCOPED_TRACE("level " + std::to_string(level) + " " + SampleName(kind));
      ExpectRoundTrip(kCondorCodec, level, MakeSample(kind, 0x40000 + 12345, 11));
    }
  }
}

}  // namespace
}  // namespace tess_test
