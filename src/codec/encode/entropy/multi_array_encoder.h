// Split arrays (array type 5): one array coded as consecutive parts, or as
// intervals from shared source arrays.
#pragma once

#include <cstdint>

#include "codec/encode/entropy/byte_histogram.h"

namespace tess {

// Writes the type 5 payload for the src_len bytes at src (histogram given)
// at dst and returns its length, or -1. The parts come from the two-part
// search up to 1535 bytes and the many-part search above; with
// kEntropyMultiArrayIntervals the interval form is tried as well. On success
// *cost is the payload's cost, which is below bar; nothing usable is written
// at dst on failure.
int32_t EncodeMultiArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                         const ByteHistogram& histogram, int32_t level, uint32_t entropy_flags, float speed_tradeoff,
                         float bar, float* cost);

}  // namespace tess
