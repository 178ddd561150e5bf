// Length-limited Huffman code lengths and the canonical codes built on them.
//
// The code is built in place on a work list of (count, symbol) entries sorted
// by count, with the minimum-redundancy method that needs no tree. When the
// longest code exceeds the limit, the faster levels repair the lengths by a
// greedy walk on the Kraft sum, the optimal levels rebuild them with
// package-merge. Either way the result is a complete prefix code: its Kraft
// sum is exactly 1.
#pragma once

#include <cstdint>

#include "codec/encode/entropy/byte_histogram.h"

namespace tess {

// Longest code the decoders accept.
inline constexpr int32_t kHuffmanMaxCodeLength = 11;

struct HuffmanCodeLengths {
  uint32_t num_syms;       // byte values with a nonzero count
  uint32_t last_sym;       // largest byte value with a nonzero count (0 when none)
  uint32_t max_code_len_;  // longest code length
  uint32_t min_code_len;   // shortest code length
  uint32_t len_count[16];  // symbols per code length
  uint8_t lengths[256];    // code length per byte value, 0 for unused values
  uint32_t codes[256];     // emitted code per byte value (canonical, bit-reversed)
};

// Fills everything but `codes` from the counts of `histogram` (whose sum is
// `total`). Counts are scaled to 16 bits first when total exceeds 0xFFFF.
// `optimal` selects package-merge over the repair when the limit is hit.
void BuildHuffmanLengths(HuffmanCodeLengths* lengths, const ByteHistogram& histogram, uint32_t total, int32_t limit,
                         bool optimal);

// Fills `codes`: canonical codes (shorter codes first, ascending byte values
// within a length), bit-reversed because the streams are read least
// significant bit first.
void BuildHuffmanCodes(HuffmanCodeLengths* lengths);

}  // namespace tess
