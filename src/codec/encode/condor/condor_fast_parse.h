// The parses of the fast Condor levels.
//
// Every examined position is searched by CondorFindMatch: the seven recent
// offsets first, then the hasher's candidates (one at level 1, two at 2,
// four at 3, eight in two rows at 4). Level 1 takes the first match and
// steps ahead faster the longer nothing has been found; level 2 takes the
// first match; level 3 looks one position ahead and moves there when the
// match there scores better, level 4 also two positions ahead.
//
// Positions are examined while they lie more than 16 bytes before the slice
// end, and every match is measured to 8 bytes before it, which keeps the
// decoder's end margins.
#pragma once

#include <cstdint>

#include "codec/encode/condor/condor_tokens.h"
#include "codec/encode/falcon/falcon_match_rules.h"
#include "codec/encode/match/bucket_hasher.h"
#include "codec/encode/match/fast_hashers.h"

namespace tess {

struct CondorParseContext {
  CondorTokenList* list;
  const uint8_t* from;  // first position to parse
  const uint8_t* slice_end;
  uint32_t max_distance;
  uint32_t min_len;  // for new distances, at least 4
};

// The search at q. `cursor` is the first position not yet in the hasher: q
// is inserted unless it already is. The result's `recent` is the recent
// index 0..6, or -1 for a new distance; length 0 means no match.
FalconMatch CondorFindMatch(const CondorParseContext& ctx, BucketHasher& h, const uint8_t* q, const uint8_t** cursor);
FalconMatch CondorFindMatch(const CondorParseContext& ctx, SingleTableHasher32& h, const uint8_t* q,
                            const uint8_t** cursor);

// Level 1 (single table) and levels 2 to 4 (buckets).
void CondorParseFast(const CondorParseContext& ctx, SingleTableHasher32& h, int level);
void CondorParseFast(const CondorParseContext& ctx, BucketHasher& h, int level);

}  // namespace tess
