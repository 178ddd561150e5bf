// The Kestrel slice encoder of levels 5 and above (codec 9, and codec 11
// with every array stored). Matches come from the chunk's MatchTable.
//
// A slice is encoded up to three times and the cheapest payload is kept:
//   1. a quick lazy parse over the candidate lists, whose array statistics
//      seed the prices;
//   2. (Kestrel, level 6 and up) every byte as a delta literal against
//      distance 8, for data that matches poorly but repeats in stride;
//   3. the optimal parse of each half, re-encoded from its chosen tokens.
// Each attempt is assembled apart and the winner's payload is left at dst.
// The statistics of a winning re-encode seed the next slice's prices
// (lzcoder::last_slice_stats, last_slice_mode).
#pragma once

#include <cstdint>

#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"
#include "codec/encode/match/match_table.h"

namespace tess {

// The EncodeSlice contract: the payload length with *mode and *cost, or a
// give-up (n, or negative without a table).
int KestrelOptimalSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable* table, const uint8_t* src, int32_t n,
                        uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost);

}  // namespace tess
