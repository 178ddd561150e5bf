// The quick lazy parse the optimal levels start from: the level-4 rules
// over the match table's candidates in place of hash buckets. Falcon and
// Condor share it; they differ in the number of recent offsets and in the
// token list the parse fills.
//
// At each position the recent offsets are tried first; below 4 bytes the
// candidates follow, clipped to end 8 bytes before the slice end, distances
// at or beyond the maximum skipped, distances below 8 moved to their
// smallest multiple of at least 8 and measured again (where distances below
// 8 may be coded, the candidate is first tried at its own distance, its
// length capped at that distance). A match moves to the next position when
// the match there scores at least 1 better, or two positions on when that
// one scores at least 4 better. No backward extension.
#pragma once

#include <cstdint>

#include "codec/encode/falcon/falcon_candidates.h"
#include "codec/encode/falcon/falcon_match_rules.h"
#include "codec/encode/falcon/falcon_streams.h"

namespace tess {

// The rules of one baseline parse.
struct BaselineRules {
  uint32_t min_len;       // for candidates (one more once more than 55 literals are pending)
  uint32_t min_distance;  // 8, or 1 when distances below 8 may be coded
};

// The search at slice position p with literals pending from lit_start,
// against `recent_count` recent distances (most recent first).
FalconMatch BaselineFindMatch(const CandidateContext& c, const MatchPair* candidates, const uint32_t* recent,
                              int recent_count, uint32_t p, uint32_t lit_start, const BaselineRules& rules);

// The lazy parse from position `from`. The sink provides `recent` (its
// recent distances, most recent first), `Token(lit_start, lits, length,
// offset)` with offset a new distance (> 0) or minus the recent index, and
// `Finish(lit_start)` for the trailing literals.
template <int kRecentCount, class Sink>
void BaselineLazyParse(const CandidateContext& c, const MatchPair* candidates, uint32_t from,
                       const BaselineRules& rules, Sink& sink) {
  const uint32_t scan_end = c.n - 16;
  uint32_t p = from;
  uint32_t lit_start = p;
  auto find = [&](uint32_t q) {
    return BaselineFindMatch(c, candidates, sink.recent, kRecentCount, q, lit_start, rules);
  };
  while (p < scan_end) {
    FalconMatch m = find(p);
    if (m.length < 2) {
      p += 1;
      continue;
    }
    for (;;) {
      if (p + 1 < scan_end) {
        const FalconMatch m1 = find(p + 1);
        if (m1.length >= 2 && LazyScore(m1) - LazyScore(m) - 4 >= 1) {
          p += 1;
          m = m1;
          continue;
        }
      }
      if (p + 2 < scan_end) {
        const FalconMatch m2 = find(p + 2);
        if (m2.length >= 2 && LazyScore(m2) - LazyScore(m) - 4 >= 4) {
          p += 2;
          m = m2;
          continue;
        }
      }
      break;
    }
    // At the slice start recent offsets 0 and 1 are equal; a recent-0 match
    // right behind the previous one is then written as recent offset 1.
    if (m.recent == 0 && p == lit_start && sink.recent[0] == sink.recent[1]) m.recent = 1;
    sink.Token(lit_start, p - lit_start, m.length, m.recent >= 0 ? -int64_t(m.recent) : int64_t(m.distance));
    p += m.length;
    lit_start = p;
  }
  sink.Finish(lit_start);
}

// Parses the slice into s (from position `from`) with minimum length
// min_len for candidates.
void FalconBaselineParse(const CandidateContext& c, const MatchPair* candidates, uint32_t from, uint32_t min_len,
                         FalconStreams& s);

}  // namespace tess
