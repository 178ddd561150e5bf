// The run-coded symbol list shared by the Huffman code-length header (form C)
// and the tANS weight table (run form): which of the 256 byte values are
// present, as runs of present values separated by gaps.
//
// The header gives n (1 to 256 present values) and then a run count c as a
// truncated binary number over 0 to 2 * min(n, 257 - n) - 1 (nothing when
// n is 256). Among the unary numbers that follow, the last c are the prefixes
// of the runs; their value bits come later in the same bit stream:
//   - c odd: the first present value is 2^(z+1) - 1 + (z + 1 bits), z <= 7;
//   - c >> 1 times: a run of 2^z + (z bits) present values (z <= 8), then a
//     gap of 2^(z+1) - 1 + (z + 1 bits) absent ones (z <= 7);
//   - a last run holds the remaining present values.
#pragma once

#include <cstdint>

#include "codec/common/msb_bit_reader.h"

namespace tess {

// Reads the run count for n present values (n < 256). Never fails: the
// number is at most 2 * min(n, 257 - n) - 1 by construction.
uint32_t ReadRunCount(MsbBitReader& br, uint32_t n);

// Reads count unary numbers, each kept in 8 bits. Fails (false) when one
// runs past the end of the header's payload.
bool ReadUnaryNumbers(MsbBitReader& br, uint8_t* numbers, uint32_t count);

// Reads the value bits of the c runs whose prefixes are given and writes the
// n present values to symbols in increasing order. Fails unless the last run
// starts at 255 or below, the explicit runs hold fewer than n values and the
// last run ends at 256 or below.
bool ReadSymbolRuns(MsbBitReader& br, const uint8_t* prefixes, uint32_t c, uint32_t n, uint8_t* symbols);

}  // namespace tess
