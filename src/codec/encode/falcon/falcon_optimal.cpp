/*
 * Finds the cheapest encoding of one slice for the optimal levels. It reads the slice's match
 * candidates, then tries up to three baseline parses with different minimum match lengths,
 * assembled at level 4 without multi-array entropy. Each trial is kept only when strictly cheaper
 * and shorter than the slice, and two output buffers swap roles so the best needs no copying. The
 * kept attempt's statistics, damped with the previous slice's, price the dynamic program. A second
 * program pass runs at level 8 and above when the literal mode changed. Statistics of a kept
 * program result are saved on the lzcoder for the next slice.
 */
#include "codec/encode/falcon/falcon_optimal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codec/common/stream_format.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/falcon/falcon_assemble.h"
#include "codec/encode/falcon/falcon_baseline.h"
#include "codec/encode/falcon/falcon_candidates.h"
#include "codec/encode/falcon/falcon_dynamic_program.h"
#include "codec/encode/falcon/falcon_streams.h"

namespace tess {

namespace {

// Scratch holders of the optimal levels.
constexpr int kStreamsSlot = 0;
// Slot indices must differ from each other and from kStreamsSlot, since every buffer here is alive
// at once.
constexpr int kCandidatesSlot = 1;
constexpr int kOutputSlotA = 3;
constexpr int kOutputSlotB = 4;
constexpr int kStatesSlot = 5;
constexpr int kState1LitsSlot = 6;
constexpr int kTokensSlot = 7;

// Largest slice accepted; the buffers below are sized for it so that slots can be reused across
// slices.
constexpr uint32_t kMaxSlice = uint32_t(kSliceSize);
// Room for one attempt's payload: the assembly gives up at the slice length.
constexpr size_t kAttemptCapacity = kMaxSlice + 4096;
constexpr uint32_t kMaxDistance = 1u << 30;
constexpr uint32_t kEncodeScaledOffsets = 4;
// Level at which baselines are assembled, whatever the real level.
constexpr uint32_t kBaselineLevel = 4;

uint32_t MaxDistance(const LevelOptions& options) {
  return options.max_offset >= 1 && uint32_t(options.max_offset) <= kMaxDistance ? uint32_t(options.max_offset)
                                                                                 : kMaxDistance;
}

// One assembled attempt.
struct Attempt {
  // Output buffer from a scratch slot; len -1 means no payload yet.
  uint8_t* out;
  int32_t len = -1;
  int32_t mode = -1;
  float cost = kNoResultCost;
  FalconStats stats;
};

}  // namespace

// Returns the payload length, n when dst cannot hold it, or -1 when the slice is out of range or
// no baseline was kept.
int FalconOptimalSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable& table, const uint8_t* src, int32_t n,
                       uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost,
                       FalconOptimalReport* report) {
  FalconOptimalReport unused;
  FalconOptimalReport& r = report ? *report : unused;
  r = FalconOptimalReport{};
  *mode = -1;
  *cost = kNoResultCost;
  // Only slices of 129..kMaxSlice bytes are parsed.
  if (n <= 128 || uint32_t(n) > kMaxSlice) return -1;
  const LevelOptions& options = *lz->options;
  const uint32_t len = uint32_t(n);
  const bool first_slice = start_pos == 0;
  const uint32_t from = first_slice ? 8 : 0;
  const CandidateContext c{src, len, uint64_t(start_pos), MaxDistance(options)};
  const bool allow_scaled = (lz->encode_flags & kEncodeScaledOffsets) != 0;

  auto* candidates =
      reinterpret_cast<MatchPair*>(slots->Get(kCandidatesSlot, sizeof(MatchPair) * kMatchPairsPerPosition * kMaxSlice));
  ReadSliceCandidates(table, src, len, candidates);
  uint8_t* stream_scratch = slots->Get(kStreamsSlot, FalconStreamsSize(kMaxSlice));

  // Pointers, not attempts, are swapped, so the winner keeps its buffer.
  Attempt attempts[2];
  Attempt* best = &attempts[0];
  Attempt* trial = &attempts[1];
  best->out = slots->Get(kOutputSlotA, kAttemptCapacity);
  trial->out = slots->Get(kOutputSlotB, kAttemptCapacity);

  // Assembles the streams as the trial; it replaces the best when it is
  // smaller than the slice and strictly cheaper.
  auto assemble = [&](FalconStreams& s, uint32_t flags, int32_t level) {
    const FalconAssembleArgs args{flags, lz->speed_tradeoff, level, allow_scaled, first_slice};
    trial->len = FalconAssembleSlice(s, trial->out, trial->out + kAttemptCapacity, args, &trial->stats, &trial->mode,
                                     &trial->cost);
    // A failed or not-shorter trial loses; at equal cost the earlier attempt stays.
    if (trial->len < 0 || trial->len >= n || !(trial->cost < best->cost)) return false;
    std::swap(best, trial);
    return true;
  };

  // Baselines: minimum 4 (or the options' minimum above it), then 3 from
  // level 7 when the options allow it, then 8 when the options' minimum is
  // below 8.
  const int32_t min_option = options.min_match_len;
  // Baselines are assembled with the multi-array option masked out.
  const uint32_t baseline_flags = lz->entropy_flags & ~uint32_t(kEntropyTryMultiArray);
  uint32_t minimums[3];
  int baseline_count = 0;
  // Example: with min option 0 at level 7 the minimums are 4, 3, 8; with option 5 they are 5, 8;
  // with option 8 there is only 8.
  minimums[baseline_count++] = uint32_t(std::max(min_option, 4));
  if (lz->level >= 7 && min_option <= 3) minimums[baseline_count++] = 3;
  if (min_option < 8) minimums[baseline_count++] = 8;
  for (int i = 0; i < baseline_count; ++i) {
    FalconStreams s;
    InitFalconStreams(s, src, len, true, stream_scratch);
    FalconBaselineParse(c, candidates, from, minimums[i], s);
    r.baselines += 1;
    if (assemble(s, baseline_flags, kBaselineLevel)) r.kept = i;
    // Without a kept first baseline there are no statistics to price the program, so the slice
    // gives up.
    if (i == 0 && r.kept < 0) return -1;
  }

  // The dynamic program, priced by the kept baseline's statistics.
  const FalconDpSettings settings = FalconDpSettingsFor(lz->level, min_option);
  FalconDpBuffers buffers;
  buffers.states = reinterpret_cast<FalconParseState*>(
      slots->Get(kStatesSlot, sizeof(FalconParseState) * 2 * (size_t(kMaxSlice) + 2)));
  buffers.state1_lits = reinterpret_cast<uint32_t*>(slots->Get(kState1LitsSlot, 4 * (size_t(kMaxSlice) + 2)));
  // Token capacity is len/2+8; the slot holds enough for kMaxSlice.
  buffers.token_capacity = len / 2 + 8;
  buffers.tokens =
      reinterpret_cast<FalconToken*>(slots->Get(kTokensSlot, sizeof(FalconToken) * (size_t(kMaxSlice) / 2 + 8)));

  // Previous-slice statistics are used only when their byte size matches FalconStats.
  const FalconStats* saved = lz->last_slice_stats.size() == sizeof(FalconStats)
                                 ? reinterpret_cast<const FalconStats*>(lz->last_slice_stats.data())
                                 : nullptr;
  // A copy, so the damping and counting during the program leave best->stats untouched.
  FalconStats pass_stats = best->stats;
  FalconStats* const stats = &pass_stats;
  int32_t priced_mode = best->mode;
  int32_t saved_mode = lz->last_slice_mode;
  bool program_kept = false;
  for (int pass = 0; pass < 2; ++pass) {
    DampFalconStats(stats, saved, saved_mode, priced_mode);
    r.passes += 1;
    r.priced_mode[pass] = priced_mode;
    uint32_t token_count = 0, trailing = 0;
    // On failure the best attempt so far, a baseline or the first pass, stands.
    if (!FalconDynamicProgram(c, candidates, from, settings, priced_mode, stats, buffers, &token_count, &trailing))
      break;
    FalconStreams s;
    InitFalconStreams(s, src, len, true, stream_scratch);
    // Tokens are replayed from `from`; each advances by its literals plus its match.
    uint32_t pos = from;
    for (uint32_t i = 0; i < token_count; ++i) {
      const FalconToken& t = buffers.tokens[i];
      FalconWriteToken(s, src + pos, t.lits, t.match_len, t.offset);
      pos += t.lits + t.match_len;
    }
    FalconFinishLiterals(s, src + pos, src + len);
    const bool kept = assemble(s, lz->entropy_flags, lz->level);
    // After a keep, the swap has moved the trial into best, so the mode is read there.
    r.result_mode[pass] = trial->len >= 0 && trial->len < n ? (kept ? best->mode : trial->mode) : -1;
    if (!kept) break;
    program_kept = true;
    // Values 3 and 4 mark program passes, apart from baseline indices 0..2.
    r.kept = 3 + pass;
    // A switch of the literal mode earns one more pass at level 8 and above,
    // priced by this result's statistics.
    if (lz->level < 8 || best->mode == priced_mode) break;
    *stats = best->stats;
    priced_mode = best->mode;
    // The second pass is priced from this result's statistics, and the previous slice's mode is no
    // longer passed to the damping.
    saved_mode = -1;
  }
  // A kept baseline alone does not replace the saved statistics.
  if (program_kept) {
    lz->last_slice_stats.resize(sizeof(FalconStats));
    std::memcpy(lz->last_slice_stats.data(), &best->stats, sizeof(FalconStats));
    lz->last_slice_mode = best->mode;
  }

  // Output room is checked only at the end; all attempts went into scratch.
  if (dst_end - dst < best->len) return n;
  std::memcpy(dst, best->out, size_t(best->len));
  *mode = best->mode;
  *cost = best->cost;
  return best->len;
}

}  // namespace tess
