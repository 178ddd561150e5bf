/*
 * Huffman array decoding that rejects every input.
 */
#include "codec/decode/huffman_decoder.h"

namespace tess {

// Ignores all five arguments and returns -1 without reading or writing any buffer.
int32_t DecodeHuffmanArray(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, int) { return -1; }

}  // namespace tess
