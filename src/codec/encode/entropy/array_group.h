// Groups of byte arrays in one multi-array: as a plain list, or as intervals
// from shared source arrays when that is cheaper.
#pragma once

#include <cstdint>

namespace tess {

// A multi-array without source arrays: 0x80, then each of the `count`
// arrays as a byte array with a short header where one fits. *cost becomes
// 1 + the arrays' costs. -1 when an array cannot be encoded, the result
// does not fit before dst_end, or it is shorter than the 4 bytes a decoder
// requires (a single empty array).
int32_t EncodeArrayList(uint8_t* dst, uint8_t* dst_end, const uint8_t* const* arrays, const int32_t* lengths,
                        int32_t count, uint32_t entropy_flags, float speed_tradeoff, float* cost, int32_t level);

// The list, replaced by the interval form when that beats it (below level 8
// without kEntropyMultiArrayIntervals in the flags handed down).
int32_t EncodeArrayGroup(uint8_t* dst, uint8_t* dst_end, const uint8_t* const* arrays, const int32_t* lengths,
                         int32_t count, uint32_t entropy_flags, float speed_tradeoff, float* cost, int32_t level);

}  // namespace tess
