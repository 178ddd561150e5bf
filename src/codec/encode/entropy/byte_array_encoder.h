// Entropy-coded byte arrays: the choice among the stored, fill, run-length,
// Huffman, tANS and multi-array forms.
//
// Every form is priced with one cost, bytes plus estimated decode time x
// `speed_tradeoff`; a form is taken only when it is strictly cheaper than the
// best so far, and each attempt gets the best cost so far as the bar it has
// to beat, so that it can give up early. On entry *cost is the bar of the
// caller; on success it becomes the cost of what was written.
//
// Results are byte counts, or -1 when nothing usable was written. The bytes
// in [dst, dst_end) may be overwritten even when -1 is returned.
#pragma once

#include <cstdint>

#include "codec/encode/entropy/byte_histogram.h"

namespace tess {

// One array of the src_len bytes at src. Arrays of 32 bytes or less are
// always stored (*cost becomes src_len + 3 whatever it was). When
// histogram_out is given it receives the source histogram of longer arrays.
int32_t EncodeByteArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len, uint32_t entropy_flags,
                        float speed_tradeoff, int32_t level, float* cost, ByteHistogram* histogram_out);

// The same with the histogram of src already counted.
int32_t EncodeByteArrayWithHistogram(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                                     const ByteHistogram& histogram, uint32_t entropy_flags, float speed_tradeoff,
                                     int32_t level, float* cost);

// EncodeByteArray followed by CompactArrayHeader.
int32_t EncodeByteArrayCompact(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                               uint32_t entropy_flags, float speed_tradeoff, int32_t level, float* cost);

// The same with the histogram of src already counted.
int32_t EncodeByteArrayCompactWithHistogram(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                                            const ByteHistogram& histogram, uint32_t entropy_flags,
                                            float speed_tradeoff, int32_t level, float* cost);

// The source as two parts cut at split_pos (a split array whose parts are
// coded independently), or as one array when that is cheaper. The split is
// always returned when the whole array cannot beat it, whatever *cost was on
// entry; -1 when a part cannot be encoded or the parts cannot form a valid
// split array.
int32_t EncodeByteArraySplit(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                             uint32_t entropy_flags, float speed_tradeoff, int32_t level, float* cost,
                             ByteHistogram* histogram_out, int32_t split_pos);

// An array of src_len copies of src[0]: a one-byte run-length array or a
// one-symbol Huffman array (stored below 6 bytes).
int32_t EncodeFillArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len, uint32_t entropy_flags,
                        float speed_tradeoff, float* cost);

// The stored form with its 3-byte header; -1 above 0x3FFFF bytes or when
// fewer than len + 3 bytes are free.
int32_t WriteStoredArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t len);

// The 5-byte header of a coded array at dst; returns dst + 5 + payload_len.
uint8_t* WriteArrayHeader(uint8_t* dst, uint32_t type, int32_t src_len, int32_t payload_len);

// Rewrites the array of encoded_len bytes just written at dst with a short
// header when one fits, lowers *cost by the bytes saved and returns the new
// length.
int32_t CompactArrayHeader(uint8_t* dst, int32_t encoded_len, float* cost);

}  // namespace tess
