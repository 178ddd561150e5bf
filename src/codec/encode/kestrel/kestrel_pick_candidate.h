// The quick first encoding of an optimal-level slice picks, at each
// position, one match from the position's candidate list (and the recent
// distance), by the same preferences as the hash-based searches.
#pragma once

#include <cstdint>

#include "codec/encode/match/match_rules.h"
#include "codec/encode/match/match_table.h"

namespace tess {

// The length of the match at q with distance d, clipped at limit: 0 unless
// its first 4 bytes match. The caller keeps q + 4 <= limit.
inline uint32_t MeasureMatch(const uint8_t* q, const uint8_t* limit, uint32_t d) {
  if (Load32(q) != Load32(q - d)) return 0;
  return 4 + MatchLength(q + 4, limit, d);
}

// The smallest multiple of d (1 <= d < 8) that is at least 8.
inline uint32_t SpreadShortDistance(uint32_t d) { return (8 + d - 1) / d * d; }

// Picks the match at q from its kMatchPairsPerPosition candidates: a recent
// match of 4 bytes or more outright; else the best listed candidate that
// passes the length rules (min_len, one and a half times that after 64
// literals, the per-distance minimum), unless a 2- or 3-byte recent match
// is worth more. Distance 0 stands for the recent distance `recent`;
// lengths stop at limit; window is the window start. Length 0: no match.
LzMatch PickCandidate(const MatchPair* candidates, uint32_t recent, const uint8_t* q, const uint8_t* limit,
                      uint32_t literal_run, uint32_t min_len, const MinLengthTable& table, const uint8_t* window,
                      uint32_t max_distance);

}  // namespace tess
