#include "codec/encode/condor/condor_optimal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codec/common/stream_format.h"
#include "codec/encode/condor/condor_assemble.h"
#include "codec/encode/condor/condor_dynamic_program.h"
#include "codec/encode/condor/condor_stats.h"
#include "codec/encode/condor/condor_tokens.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/falcon/falcon_baseline.h"
#include "codec/encode/falcon/falcon_candidates.h"

namespace tess {

namespace {

// Scratch holders of the optimal levels.
constexpr int kCandidatesSlot = 1;
constexpr int kOutputSlotA = 3;
constexpr int kOutputSlotB = 4;
constexpr int kStatesSlot = 5;
constexpr int kState1LitsSlot = 6;
constexpr int kTokensSlot = 7;
constexpr int kStatsSlot = 8;

constexpr uint32_t kMaxSlice = uint32_t(kSliceSize);
// Room for one attempt's payload: the assembly gives up at the slice length.
constexpr size_t kAttemptCapacity = kMaxSlice + 4096;
constexpr uint32_t kMaxDistance = 1u << 30;
// Distances the decoder accepts when distances below 8 are coded.
constexpr uint32_t kMaxNearDistance = kMaxDistance - 8;
constexpr int32_t kBaselineLevel = 4;
// The dynamic program of the parse that codes distances below 8.
constexpr uint32_t kNearMinLength = 3;

uint32_t MaxDistance(const LevelOptions& options) {
  return options.max_offset >= 1 && uint32_t(options.max_offset) <= kMaxDistance ? uint32_t(options.max_offset)
                                                                                 : kMaxDistance;
}

// The Condor token list as a baseline sink.
struct CondorSink {
  CondorTokenList& list;
  const uint32_t* recent;
  void Token(uint32_t lit_start, uint32_t lits, uint32_t length, int64_t offset) {
    CondorAddToken(list, lit_start, lits, length, int32_t(offset));
  }
  void Finish(uint32_t lit_start) { CondorFinishTokens(list, lit_start); }
};

// One assembled attempt.
struct Attempt {
  uint8_t* out = nullptr;
  int32_t len = -1;
  int32_t mode = -1;
  float cost = kNoResultCost;
  uint32_t min_distance = 8;
  CondorAssembleReport report;
};

// One parse: its baselines' minimum lengths, its minimum distance and the
// dynamic program's settings.
struct ParsePlan {
  int index;  // 0: distances of 8 and more; 1: below 8 too
  int first_attempt;
  int program_attempt;
  const CandidateContext* context;
  uint32_t min_distance;
  uint32_t baseline_min[2];
  int baseline_count;
  FalconDpSettings dp;
};

}  // namespace

int CondorOptimalSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable& table, const uint8_t* src, int32_t n,
                       uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost,
                       CondorOptimalReport* report) {
  CondorOptimalReport unused;
  CondorOptimalReport& r = report ? *report : unused;
  r = CondorOptimalReport{};
  *mode = -1;
  *cost = kNoResultCost;
  if (n <= 128 || uint32_t(n) > kMaxSlice) return -1;
  const LevelOptions& options = *lz->options;
  const uint32_t len = uint32_t(n);
  const bool first_slice = start_pos == 0;
  const uint32_t from = first_slice ? 8 : 0;

  auto* candidates =
      reinterpret_cast<MatchPair*>(slots->Get(kCandidatesSlot, sizeof(MatchPair) * kMatchPairsPerPosition * kMaxSlice));
  ReadSliceCandidates(table, src, len, candidates);

  Attempt attempts[2];
  Attempt* best = &attempts[0];
  Attempt* trial = &attempts[1];
  best->out = slots->Get(kOutputSlotA, kAttemptCapacity);
  trial->out = slots->Get(kOutputSlotB, kAttemptCapacity);

  CondorDpBuffers buffers;
  buffers.states = reinterpret_cast<CondorParseState*>(
      slots->Get(kStatesSlot, sizeof(CondorParseState) * 2 * (size_t(kMaxSlice) + 2)));
  buffers.state1_lits = reinterpret_cast<uint32_t*>(slots->Get(kState1LitsSlot, 4 * (size_t(kMaxSlice) + 2)));
  buffers.token_capacity = len / 2 + 8;
  buffers.tokens =
      reinterpret_cast<CondorToken*>(slots->Get(kTokensSlot, sizeof(CondorToken) * (size_t(kMaxSlice) / 2 + 8)));
  // The record a parse's prices start from, and the one a result saves.
  auto* records = reinterpret_cast<CondorStats*>(slots->Get(kStatsSlot, 2 * sizeof(CondorStats)));
  CondorStats* const start_stats = &records[0];
  CondorStats* const end_stats = &records[1];
  // Damping blends with what earlier slices saved, not with this slice's.
  const bool had_saved = SavedCondorStats(lz->last_slice_stats, 0) != nullptr;

  // Assembles the list as the trial; it replaces the best when it is smaller
  // than the slice and strictly cheaper. Returns whether it came out smaller
  // than the slice; the trial's figures stay readable through `result`.
  CondorTokenList list;
  auto assemble = [&](int attempt, uint32_t flags, int32_t level, uint32_t min_distance, Attempt* result) {
    const CondorAssembleArgs args{flags, lz->speed_tradeoff, level, min_distance, first_slice};
    trial->len = CondorAssembleSlice(list, trial->out, trial->out + kAttemptCapacity, args, &trial->mode, &trial->cost,
                                     &trial->report);
    trial->min_distance = min_distance;
    r.attempts_run += 1;
    if (trial->len < 0 || trial->len >= n) return false;
    result->len = trial->len;
    result->mode = trial->mode;
    result->cost = trial->cost;
    result->report = trial->report;
    if (trial->cost < best->cost) {
      std::swap(best, trial);
      r.kept = attempt;
    }
    return true;
  };
  const uint32_t baseline_flags = lz->entropy_flags & ~uint32_t(kEntropyTryMultiArray);

  auto run_parse = [&](const ParsePlan& plan) {
    const CandidateContext& c = *plan.context;
    // Baselines; the cheaper one (the first on ties) prices the program.
    Attempt priced;
    for (int i = 0; i < plan.baseline_count; ++i) {
      InitCondorTokens(list, src, len);
      CondorSink sink{list, list.recent};
      BaselineLazyParse<kCondorRecentCount>(c, candidates, from, BaselineRules{plan.baseline_min[i], plan.min_distance},
                                            sink);
      Attempt got;
      if (!assemble(plan.first_attempt + i, baseline_flags, kBaselineLevel, plan.min_distance, &got)) {
        if (i == 0) return;
        continue;
      }
      if (got.cost < priced.cost) {
        priced = got;
        StartCondorStats(start_stats, list, got.report.offset_scale, got.report.eight_token_streams);
      }
    }

    DampCondorStats(start_stats, had_saved ? SavedCondorStats(lz->last_slice_stats, plan.index) : nullptr);
    uint32_t token_count = 0, trailing = 0;
    r.programs_run += 1;
    if (!CondorDynamicProgram(c, candidates, from, plan.dp, plan.min_distance, priced.mode, start_stats, buffers,
                              &token_count, &trailing))
      return;
    InitCondorTokens(list, src, len);
    for (uint32_t i = 0; i < token_count; ++i) {
      const CondorToken& t = buffers.tokens[i];
      CondorAddToken(list, t.lit_start, t.lit_count, t.match_len, t.offset, CondorRecentZero::kKeep);
    }
    CondorFinishTokens(list, trailing);
    Attempt got;
    if (!assemble(plan.program_attempt, lz->entropy_flags, lz->level, plan.min_distance, &got)) return;
    // The next slice's parse starts from this result's statistics, whether
    // or not it beat the others.
    StartCondorStats(end_stats, list, got.report.offset_scale, got.report.eight_token_streams);
    SaveCondorStats(&lz->last_slice_stats, plan.index, *end_stats);
  };

  // Parse 1: distances of 8 and more.
  const int32_t min_option = options.min_match_len;
  const CandidateContext far{src, len, uint64_t(start_pos), MaxDistance(options)};
  ParsePlan first{.index = 0,
                  .first_attempt = 0,
                  .program_attempt = 3,
                  .context = &far,
                  .min_distance = 8,
                  .baseline_min = {uint32_t(std::max(min_option, 4)), 8},
                  .baseline_count = min_option < 8 ? 2 : 1,
                  .dp = FalconDpSettingsFor(lz->level, min_option)};
  run_parse(first);

  // Parse 2 (level 9): distances below 8 too.
  if (lz->level >= 9) {
    const CandidateContext near{src, len, uint64_t(start_pos), std::min(MaxDistance(options), kMaxNearDistance)};
    ParsePlan second{.index = 1,
                     .first_attempt = 2,
                     .program_attempt = 4,
                     .context = &near,
                     .min_distance = 1,
                     .baseline_min = {kNearMinLength, 0},
                     .baseline_count = 1,
                     .dp = FalconDpSettingsFor(lz->level, min_option)};
    second.dp.min_len = kNearMinLength;
    run_parse(second);
  }

  if (r.kept < 0) return -1;
  if (dst_end - dst < best->len) return n;
  std::memcpy(dst, best->out, size_t(best->len));
  *mode = best->mode;
  *cost = best->cost;
  r.kept_min_distance = int32_t(best->min_distance);
  return best->len;
}

}  // namespace tess
