// Several byte arrays coded as intervals drawn from shared source arrays
// (the multi-array form with source arrays).
#pragma once

#include <cstdint>

namespace tess {

// Writes a multi-array at dst whose outputs are the array_count arrays
// (arrays[i], lengths[i] bytes) and returns its length, or -1 unless its
// cost beats *cost (which it then becomes) and it fits before dst_end.
// Nothing is written at dst on failure.
int32_t EncodeIntervalArrays(uint8_t* dst, uint8_t* dst_end, const uint8_t* const* arrays, const int32_t* lengths,
                             int32_t array_count, uint32_t entropy_flags, float speed_tradeoff, float* cost,
                             int32_t level);

}  // namespace tess
