// tANS byte arrays (array type 1): a weight table and two bit streams fed by
// five interleaved states.
#pragma once

#include <cstdint>

#include "codec/encode/entropy/byte_histogram.h"

namespace tess {

// Writes the payload of a tANS array for the src_len bytes at src (whose
// histogram is given) at dst, never past dst_end, and returns its length,
// or -1. On entry *cost is the bar to beat; on success it becomes the payload
// length plus the decode-time term. Nothing is written at dst on failure.
int32_t EncodeTansArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                        const ByteHistogram& histogram, float speed_tradeoff, float* cost);

}  // namespace tess
