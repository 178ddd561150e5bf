// The quick lazy parse the optimal levels start from: the level-4 rules
// over the match table's candidates in place of hash buckets.
//
// At each position the three recent offsets are tried first; below 4 bytes
// the candidates follow, clipped to end 8 bytes before the slice end,
// distances at or beyond the maximum skipped, distances below 8 moved to
// their smallest multiple of at least 8 and measured again. A match moves
// to the next position when the match there scores at least 1 better, or
// two positions on when that one scores at least 4 better. No backward
// extension.
#pragma once

#include <cstdint>

#include "codec/encode/falcon/falcon_candidates.h"
#include "codec/encode/falcon/falcon_streams.h"

namespace tess {

// Parses the slice into s (from position `from`) with minimum length
// min_len for candidates (one more once more than 55 literals are pending).
void FalconBaselineParse(const CandidateContext& c, const MatchPair* candidates, uint32_t from, uint32_t min_len,
                         FalconStreams& s);

}  // namespace tess
