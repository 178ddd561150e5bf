// The level-4 Kestrel parse: greedy search at every position with a lazy
// look one and two positions ahead, backward extension of the chosen match
// over the pending literals, and the token writer.
#pragma once

#include <cstdint>

#include "codec/encode/kestrel/kestrel_streams.h"
#include "codec/encode/match/match_rules.h"
#include "codec/encode/match/three_table_hasher.h"

namespace tess {

struct KestrelParseContext {
  KestrelStreams* streams;
  ThreeTableHasher* hasher;
  const uint8_t* window;  // the start of the window (positions count from here)
  uint32_t max_distance;
  MinLengthTable table;
  uint32_t min_len;
};

// Whether `next`, found k + 1 positions later, should replace `current`:
// five units per byte of length against the offset's cost (0 bits for the
// recent offset, 16 for a near offset, 32 for a far one), and a margin.
bool LazyBetter(LzMatch next, LzMatch current, int k);

// Parses [from, end), finding matches only up to limit; r is the recent
// offset (a negative displacement), carried in and out. Trailing literals up
// to end are appended with the final r.
void ParseRange(KestrelParseContext& ctx, const uint8_t* from, const uint8_t* limit, const uint8_t* end, int64_t* r);

}  // namespace tess
