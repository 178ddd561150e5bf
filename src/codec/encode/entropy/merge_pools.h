// Histogram pools and their greedy merging.
//
// A pool is the histogram of the bytes that will share one code. Merging two
// pools saves the price of one code (the overhead) and costs the bits that
// the merged code spends over the two separate ones; MergePools merges the
// pair with the largest gain first, re-pricing pairs whose pools changed,
// until no pair gains and no more than `limit` pools remain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/encode/entropy/byte_histogram.h"

namespace tess {

struct HistogramPool {
  ByteHistogram hist;
  uint32_t total;
};

// The price of a histogram in bits: its ideal size with every symbol capped
// at 11 bits (the sum of count x CappedSymbolCost, in 1/256 bit, shifted
// right by 8), or EstimateArrayBits over 256 entries.
enum class PoolCost {
  kIdealBits,
  kArrayBits,
};

// Merges the `*count` pools in place: the survivors keep their order, the
// right pool of a pair folds into the left one. Gains are
// (cost_a + cost_b - merged) x 0.125 + overhead (byte-equivalents); equal
// gains go to the pair (a, b) that comes first. Returns false when a work
// area cannot be allocated (the pools are then unchanged).
bool MergePools(HistogramPool* pools, size_t* count, PoolCost cost, float overhead, size_t limit);

}  // namespace tess
