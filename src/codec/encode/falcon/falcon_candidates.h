// Candidate matches of the optimal parse: the match table's four pairs per
// position, read once per slice, and the checks every candidate passes
// before a parse may use it.
#pragma once

#include <cstdint>

#include "codec/common/mem.h"
#include "codec/encode/match/match_rules.h"
#include "codec/encode/match/match_table.h"

namespace tess {

// What the candidate checks need to know about the slice.
struct CandidateContext {
  const uint8_t* src;     // the slice
  uint32_t n;             // its length
  uint64_t window_pos;    // bytes of window before the slice
  uint32_t max_distance;  // distances at or beyond it are skipped
};

// Reads the lists of slice positions [0, n) of the slice at src from the
// table, kMatchPairsPerPosition per position; positions the table does not
// cover get none.
void ReadSliceCandidates(const MatchTable& table, const uint8_t* src, uint32_t n, MatchPair* out);

// The length of a match at p at distance d the way recent offsets are
// measured: 4 equal bytes and their extension up to 8 bytes before the
// slice end, else 3 or 2 by the equal low bytes, else 0.
inline uint32_t MeasureShortMatch(const CandidateContext& c, uint32_t p, uint32_t d) {
  const uint8_t* q = c.src + p;
  const uint32_t diff = Load32(q) ^ Load32(q - d);
  if (diff == 0) return 4 + MatchLength(q + 4, c.src + c.n - 8, d);
  const uint32_t len = uint32_t(__builtin_ctz(diff)) >> 3;
  return len >= 2 ? len : 0;
}

// A match of 4 equal bytes and their extension, else 3 when 3 bytes are
// equal, else 0: how distances below 8 (moved to 8 or beyond) and the
// distance-8 match are measured.
inline uint32_t MeasureMovedMatch(const CandidateContext& c, uint32_t p, uint32_t d) {
  const uint32_t len = MeasureShortMatch(c, p, d);
  return len >= 3 ? len : 0;
}

// Whether distance d at slice position p reaches inside the window.
inline bool InWindow(const CandidateContext& c, uint32_t p, uint32_t d) { return d <= c.window_pos + p; }

// The smallest multiple of d (1..7) that is at least 8.
inline uint32_t MoveToEight(uint32_t d) { return d * ((8 + d - 1) / d); }

}  // namespace tess
