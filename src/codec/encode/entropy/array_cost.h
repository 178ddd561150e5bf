// Quick prices of byte histograms: what an array would cost without
// encoding it.
//
// ArrayCostLog2Table[i] is the cost, in 1/8192 bit, of a symbol whose
// probability is i/8192; the Huffman-size estimate and the LZ encoders' own
// estimates share it. SymbolCostTable turns a histogram into per-symbol
// prices for the optimal parsers.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "codec/encode/entropy/byte_histogram.h"

namespace tess {

// Entry 0 is 116496 (a little over 14 bits); entry i is
// round(8192 x log2(8192 / i)), so entry 8192 is 0.
extern const std::array<uint32_t, 8193> ArrayCostLog2Table;

// The 11-bit cap of the per-symbol costs below, in 1/256 bit.
inline constexpr uint32_t kMaxCappedSymbolCost = 2816;

// Entry i is min(ArrayCostLog2Table[i] >> 5, 2816): the cost in 1/256 bit of
// a symbol of probability i/8192, capped at 11 bits.
extern const std::array<uint16_t, 8193> CappedCostTable;

// Entry i is round(8192 x log2(1 + i/64)).
extern const std::array<uint32_t, 65> Log2FracTable;

// 8192 x log2(x) for x >= 1, the fraction interpolated linearly between the
// 64 steps of Log2FracTable.
uint32_t Log2Fixed(uint32_t x);

// A Huffman-size estimate in bits of `entries` counts whose sum is `total`:
// the ideal code length of every symbol plus the price of transmitting the
// code lengths and the runs of unused values, plus 40 bits of headers.
uint32_t EstimateArrayBits(const uint32_t* counts, int32_t entries, uint32_t total);

// The values whose count is not 0, as a set of up to 256 bits. Prices add
// nothing for an absent value (the estimate counts it only as part of a run
// of absent values), so they can visit the present values alone.
struct ValueSet {
  uint64_t bits[4];
};
ValueSet PresentValues(const uint32_t* counts, int32_t entries);

// EstimateArrayBits over `entries` (at most 256) values, visiting those of
// `present` only, with count(x) the count of value x: the runs of absent
// values are the gaps between present ones.
template <class Count>
uint32_t EstimateArrayBitsOver(const ValueSet& present, int32_t entries, uint32_t total, Count count) {
  if (total <= 1) return 40;
  const uint32_t scale = 0x40000000u / total;
  uint32_t used = 0, run_bits = 0, length_bits = 0;
  int32_t last = -1;
  uint64_t sum = 0;
  for (int w = 0; w < 4; w++) {
    for (uint64_t m = present.bits[w]; m; m &= m - 1) {
      const int32_t x = w * 64 + std::countr_zero(m);
      const uint32_t c = count(x);
      const uint32_t zero_run = uint32_t(x - last - 1);
      last = x;
      used++;
      // 2 x floor(log2(v)) + 1 for v >= 1; no run (v = 1) costs 1.
      run_bits += 2 * uint32_t(std::bit_width(zero_run + 1)) - 1;
      length_bits += 2 * uint32_t(std::bit_width(c)) - 1;
      sum += uint64_t(c) * ArrayCostLog2Table[(scale * c) >> 17];
    }
  }
  if (used == 1) return 48;
  run_bits += 2 * uint32_t(std::bit_width(uint32_t(entries - 1 - last) + 1)) - 1;
  if (run_bits > 8 * used) run_bits = 8 * used;
  return uint32_t(sum >> 13) + length_bits + run_bits + 40;
}

// The cost in 1/256 bit of a symbol seen `count` times among `total`
// (total > 0): its ideal code length, capped at 11 bits.
// `scale` is 0x40000000 / total, for callers that price many symbols of one
// histogram.
inline uint32_t CappedSymbolCostScaled(uint32_t count, uint32_t scale) {
  return CappedCostTable[(scale * count) >> 17];
}
inline uint32_t CappedSymbolCost(uint32_t count, uint32_t total) {
  return CappedSymbolCostScaled(count, 0x40000000u / total);
}

// 256 per-symbol costs in 1/32 bit: bias + 32 x log2(c / g) with
// c = 4 x total + 256 and g = 4 x count + 1. When their mean exceeds about
// `limit` / 32 bits, every symbol costs bias + 256 (8 bits) instead.
void SymbolCostTable(const ByteHistogram& histogram, int32_t bias, int32_t limit, int32_t* costs);

}  // namespace tess
