// Run-length byte arrays (type 3).
#pragma once

#include <cstdint>

#include "codec/encode/entropy/byte_histogram.h"
#include "codec/encode/entropy/entropy_flags.h"

namespace tess {

// Writes the run-length payload of the src_len bytes at src into
// [out, out_end) and returns its length, or -1 when it does not fit. On
// success *cost becomes the payload cost plus TimeRle x `speed_tradeoff` + 5
// (the 5 for the enclosing array header); on failure it is untouched.
// `src_histogram`, when given, is the histogram of src: the literal part of
// a source without runs is the source itself and needs no counting.
// `bar`, when given, lets it give up (-1) before coding its literal part
// once its cost cannot come out below bar; a result it does return may
// still cost bar or more.
int32_t EncodeRleArray(uint8_t* out, uint8_t* out_end, const uint8_t* src, int32_t src_len, float speed_tradeoff,
                       float* cost, uint32_t entropy_flags, int32_t level, const ByteHistogram* src_histogram = nullptr,
                       float bar = kNoResultCost);

}  // namespace tess
