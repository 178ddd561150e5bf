// The quick first encoding of an optimal-level slice: a lazy parse over the
// candidate lists (one and two positions ahead), whose assembled statistics
// seed the optimal parse's prices and whose payload is the result to beat.
#pragma once

#include <cstdint>

#include "codec/encode/kestrel/kestrel_streams.h"
#include "codec/encode/match/match_rules.h"
#include "codec/encode/match/match_table.h"

namespace tess {

// What the parses of one optimal-level slice share.
struct OptimalSliceInput {
  const uint8_t* src = nullptr;  // the slice
  int32_t n = 0;
  int64_t start_pos = 0;                  // the slice's distance from the window start
  int32_t initial = 0;                    // 8 for the first slice of a stream, else 0
  const MatchPair* candidates = nullptr;  // kMatchPairsPerPosition per slice position
  uint32_t max_distance = 0;
  uint32_t a = 0;  // 10 for Kestrel, 14 when every array is stored
};

// Parses both halves of the slice into s (the recent distance starts at 8
// and carries into the second half), with min_len and table as the length
// rules; every byte after the last match of a half is a trailing literal.
void InitialParse(const OptimalSliceInput& in, KestrelStreams& s, uint32_t min_len, const MinLengthTable& table);

}  // namespace tess
