// Huffman byte arrays (array types 2 and 4).
#pragma once

#include <cstdint>

namespace tess {

// Decodes the Huffman payload [src, src_end) into exactly [out, out_end):
// a code-length header, then one group of three bit streams (groups = 1,
// type 2) or two groups over the two halves of the output (groups = 2,
// type 4). Returns the payload size, or -1. Works in a fixed table on the
// stack; needs no scratch.
int32_t DecodeHuffmanArray(const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end, int groups);

}  // namespace tess
