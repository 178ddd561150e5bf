// The bits of `entropy_flags`: the set of methods the byte-array encoder may
// try. A codec's setup chooses them once per compression call.
#pragma once

#include <cstdint>

namespace tess {

// Huffman may use the six-stream form (type 4) when its time model favours it.
inline constexpr uint32_t kEntropyHuffmanSixStreams = 0x01;
// Try tANS (type 1).
inline constexpr uint32_t kEntropyTryTans = 0x02;
// Try run-length coding (type 3).
inline constexpr uint32_t kEntropyTryRle = 0x04;
// Run-length coding: entropy-code the literal bytes.
inline constexpr uint32_t kEntropyRleCodedLiterals = 0x08;
// Try the multi-array form (type 5).
inline constexpr uint32_t kEntropyTryMultiArray = 0x10;
// Multi-array: also try the interval form.
inline constexpr uint32_t kEntropyMultiArrayIntervals = 0x20;
// Huffman: write the code-length table in the unary-prefixed form when more
// than four symbols are used.
inline constexpr uint32_t kEntropyHuffmanTableUnary = 0x40;
// An array of one repeated byte becomes a one-byte run-length array instead
// of a one-symbol Huffman array.
inline constexpr uint32_t kEntropyFillAsRle = 0x80;

// "No result yet": the starting cost of every search for the cheapest form.
inline constexpr float kNoResultCost = 1073741824.0f;  // 2^30

}  // namespace tess
