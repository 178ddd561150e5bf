// Sorting of Huffman work lists: entries (count << 16 | symbol), ascending.
//
// Equal counts keep ascending symbol order on both paths: the radix sort is
// stable over a list built in symbol order, and the quicksort compares whole
// entries, whose low half is the symbol. The two paths therefore agree.
#pragma once

#include <cstdint>

namespace tess {

// Lists longer than this take the radix sort.
inline constexpr int32_t kQuicksortMaxEntries = 32;

// Sorts n entries in place; `tmp` holds n entries of working space for the
// radix path.
void SortByCount(uint32_t* entries, int32_t n, uint32_t* tmp);

// Stable least-significant-digit radix sort on the 16-bit count, in two 8-bit
// passes; the second pass is skipped when every count has the same high byte.
void RadixSortByCount(uint32_t* entries, int32_t n, uint32_t* tmp);

// In-place quicksort with median-of-three pivots and an explicit stack.
void QuicksortEntries(uint32_t* entries, int32_t n);

}  // namespace tess
