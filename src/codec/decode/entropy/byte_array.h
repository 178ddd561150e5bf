// Entropy-coded byte arrays: the header that says how the bytes are coded,
// and the dispatch to the stored, tANS, Huffman, run-length and split forms.
#pragma once

#include <cstdint>

namespace tess {

// Decodes the byte array at [src, src_end) into *out (at most capacity
// bytes) and returns the number of source bytes the array occupies, header
// included, or -1. *decoded_size receives the decoded length.
//
// A stored array without force_copy is not copied: *out is pointed at its
// bytes inside the source. A coded array decoded at the scratch start
// (*out == scratch) must fit in scratch; its decoder then works in the
// scratch behind the decoded bytes.
int32_t DecodeByteArray(uint8_t** out, const uint8_t* src, const uint8_t* src_end, int32_t* decoded_size,
                        int32_t capacity, bool force_copy, uint8_t* scratch, uint8_t* scratch_end);

// Decodes a multi-array at [src, src_end) into `array_count` output arrays
// laid out in [out, out_end): array_data[i] and array_sizes[i] receive each
// array's start and size, *total_size their sum. Returns the encoded length,
// or -1. When out == scratch, the output region is the first
// (scratch size - 0xC000) / 2 bytes of scratch and the rest is working space.
int32_t DecodeMultiArray(const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end,
                         uint8_t** array_data, int32_t* array_sizes, int32_t array_count, int32_t* total_size,
                         bool force_copy, uint8_t* scratch, uint8_t* scratch_end);

// The decoded size of the next byte array from its header alone, or -1 when
// the header is invalid, its type is above 5, its payload does not fit in the
// source or the size exceeds `limit`. Decodes nothing.
int32_t ByteArrayDecodedSize(const uint8_t* src, const uint8_t* src_end, int32_t limit);

// Arrays nest: run-length command streams, split parts and multi-array
// sources and outputs are byte arrays themselves. The decoders of those
// forms call the functions below with their own nesting depth plus one (the
// entry points above are depth 0). Deeper than kMaxArrayDepth fails, so that
// a hostile stream cannot recurse until the stack runs out; the encoders
// nest three or four levels at most.
constexpr int kMaxArrayDepth = 32;

int32_t DecodeNestedByteArray(int depth, uint8_t** out, const uint8_t* src, const uint8_t* src_end,
                              int32_t* decoded_size, int32_t capacity, bool force_copy, uint8_t* scratch,
                              uint8_t* scratch_end);
int32_t DecodeNestedMultiArray(int depth, const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end,
                               uint8_t** array_data, int32_t* array_sizes, int32_t array_count, int32_t* total_size,
                               bool force_copy, uint8_t* scratch, uint8_t* scratch_end);

}  // namespace tess
