// Huffman byte arrays (types 2 and 4): a code-length table, then the coded
// symbols in three interleaved bit streams, or in two halves of three.
#pragma once

#include <cstdint>

#include "codec/encode/entropy/byte_histogram.h"

namespace tess {

// Writes the payload (no array header) of the n = src_len bytes at src, whose
// histogram is given, at dst and returns its length, or -1 when it cannot
// beat *cost or does not fit in [dst, dst_end). On success *cost becomes the
// payload length plus the time term (which includes 5 bytes for the array
// header). *type_out receives 2 or 4 in every case.
//
// Callers give it at least 32 bytes with at least two distinct values.
int32_t EncodeHuffmanArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                           const ByteHistogram& histogram, float speed_tradeoff, float* cost, int32_t* type_out,
                           uint32_t entropy_flags, int32_t level);

}  // namespace tess
