// The code-length table in front of a Huffman array's coded data.
#pragma once

#include <cstdint>

#include "codec/encode/entropy/huffman_code_lengths.h"

namespace tess {

// Room for the largest table plus the bit writer's 8-byte overrun.
inline constexpr int32_t kHuffmanTableScratchSize = 1024;

// Writes the table for `hl` at `out` (kHuffmanTableScratchSize bytes) and
// returns its length in bytes, the last byte padded with zero bits:
//   0 0  sparse list (up to four symbols)
//   0 1  run-coded lengths with a Rice code (more than four symbols)
//   1 0  unary-prefixed lengths with a run list (more than four symbols and
//        kEntropyHuffmanTableUnary in `entropy_flags`)
int32_t WriteHuffmanTable(const HuffmanCodeLengths& hl, uint32_t entropy_flags, uint8_t* out);

}  // namespace tess
