#include "codec/encode/condor/condor_optimal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codec/common/stream_format.h"
#include "codec/encode/condor/condor_assemble.h"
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

constexpr uint32_t kMaxSlice = uint32_t(kSliceSize);
// Room for one attempt's payload: the assembly gives up at the slice length.
constexpr size_t kAttemptCapacity = kMaxSlice + 4096;
constexpr uint32_t kMaxDistance = 1u << 30;
// Distances the decoder accepts when distances below 8 are coded.
constexpr uint32_t kMaxNearDistance = kMaxDistance - 8;
constexpr int32_t kBaselineLevel = 4;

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

  // Assembles the list as the trial; it replaces the best when it is smaller
  // than the slice and strictly cheaper. Returns whether it came out smaller
  // than the slice.
  CondorTokenList list;
  auto assemble = [&](int attempt, uint32_t flags, int32_t level, uint32_t min_distance) {
    const CondorAssembleArgs args{flags, lz->speed_tradeoff, level, min_distance, first_slice};
    trial->len = CondorAssembleSlice(list, trial->out, trial->out + kAttemptCapacity, args, &trial->mode, &trial->cost);
    trial->min_distance = min_distance;
    r.attempts_run += 1;
    if (trial->len < 0 || trial->len >= n) return false;
    if (trial->cost < best->cost) {
      std::swap(best, trial);
      r.kept = attempt;
    }
    return true;
  };
  const uint32_t baseline_flags = lz->entropy_flags & ~uint32_t(kEntropyTryMultiArray);
  auto baseline = [&](int attempt, const CandidateContext& c, const BaselineRules& rules) {
    InitCondorTokens(list, src, len);
    CondorSink sink{list, list.recent};
    BaselineLazyParse<kCondorRecentCount>(c, candidates, from, rules, sink);
    return assemble(attempt, baseline_flags, kBaselineLevel, rules.min_distance);
  };

  // Parse 1: distances of 8 and more.
  const int32_t min_option = options.min_match_len;
  const CandidateContext far{src, len, uint64_t(start_pos), MaxDistance(options)};
  if (baseline(0, far, BaselineRules{uint32_t(std::max(min_option, 4)), 8})) {
    if (min_option < 8) baseline(1, far, BaselineRules{8, 8});
  }

  // Parse 2 (level 9): distances below 8 too.
  if (lz->level >= 9) {
    const CandidateContext near{src, len, uint64_t(start_pos), std::min(MaxDistance(options), kMaxNearDistance)};
    baseline(2, near, BaselineRules{3, 1});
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
