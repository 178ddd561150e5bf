// The parses of the fast Kestrel levels (3 down to -3).
//
// Level 3 is level 4 with a cheaper search: two tagged candidates from one
// bucket instead of the head, chain and long tables, and a lazy look one
// position ahead only. Levels 2 to -3 are greedy: a recent-offset match one
// byte ahead, else the single table candidate, else (level 2 only) a short
// recent-offset match; on a miss they skip ahead faster the longer nothing
// has been found.
#pragma once

#include <cstdint>

#include "codec/encode/kestrel/kestrel_streams.h"
#include "codec/encode/match/bucket_hasher.h"
#include "codec/encode/match/fast_hashers.h"
#include "codec/encode/match/match_rules.h"

namespace tess {

struct FastParseContext {
  KestrelStreams* streams;
  const uint8_t* window;
  uint32_t max_distance;
  MinLengthTable table;
  uint32_t min_len;
};

// Level 3. `cursor` is the next position the bucket hasher will insert when
// it catches up after a match; it lives for the whole call.
void ParseRangeLevel3(FastParseContext& ctx, BucketHasher& h, const uint8_t** cursor, const uint8_t* from,
                      const uint8_t* limit, const uint8_t* end, int64_t* r);

// Levels 2, 1, -1 (32-bit table) and -2, -3 (16-bit table).
void ParseRangeGreedy(FastParseContext& ctx, SingleTableHasher32& h, int level, const uint8_t* from,
                      const uint8_t* limit, const uint8_t* end, int64_t* r);
void ParseRangeGreedy(FastParseContext& ctx, SingleTableHasher16& h, int level, const uint8_t* from,
                      const uint8_t* limit, const uint8_t* end, int64_t* r);

}  // namespace tess
