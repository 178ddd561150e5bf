/*
 * Builds the cost tables at compile time from a series log2 and prices histograms with them.
 * EstimateArrayBits sums per-symbol costs looked up by scaled probability, plus run and length
 * overheads. Log2Fixed interpolates Log2FracTable, and SymbolCostTable prices bytes from smoothed
 * counts.
 */
#include "codec/encode/entropy/array_cost.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tess {
namespace {

// log2(x) for x >= 1 in double precision, usable in constant expressions:
// x = 2^e m with m in [1, 2), and ln m = 2 atanh((m - 1) / (m + 1)) summed as
// a series (|y| <= 1/3, so 40 terms are far beyond double precision).
constexpr double ConstLog2(double x) {
  // Halving brings x into [1, 2), with e counting the halvings, so log2 x = e + log2 m.
  int e = 0;
  while (x >= 2.0) {
    x *= 0.5;
    e++;
  }
  const double y = (x - 1.0) / (x + 1.0);
  const double y2 = y * y;
  double term = y, sum = 0.0;
  for (int k = 1; k < 80; k += 2) {
    sum += term / k;
    term *= y2;
  }
  constexpr double kLn2 = 0.693147180559945309417232121458176568;
  return e + 2.0 * sum / kLn2;
}

constexpr uint32_t RoundNonNegative(double v) { return uint32_t(v + 0.5); }

constexpr std::array<uint32_t, 8193> MakeCostTable() {
  std::array<uint32_t, 8193> t{};
  t[0] = 116496;
  // Entry 4096 (probability 1/2) is 8192 x (13 - 12) = 8192, one bit.
  for (int i = 1; i <= 8192; i++) t[i] = RoundNonNegative(8192.0 * (13.0 - ConstLog2(i)));
  return t;
}

constexpr std::array<uint32_t, 65> MakeFracTable() {
  std::array<uint32_t, 65> t{};
  for (int i = 0; i <= 64; i++) t[i] = RoundNonNegative(8192.0 * ConstLog2(1.0 + i / 64.0));
  return t;
}

constexpr std::array<uint16_t, 8193> MakeCappedCostTable() {
  const std::array<uint32_t, 8193> t = MakeCostTable();
  std::array<uint16_t, 8193> capped{};
  for (int i = 0; i <= 8192; i++)
    capped[i] = uint16_t(t[i] >> 5 < kMaxCappedSymbolCost ? t[i] >> 5 : kMaxCappedSymbolCost);
  return capped;
}

// floor(log2(v)), with floor(log2(0)) taken as 0.
uint32_t FloorLog2(uint32_t v) { return v ? 31 - std::countl_zero(v) : 0; }

}  // namespace

constinit const std::array<uint32_t, 8193> ArrayCostLog2Table = MakeCostTable();
constinit const std::array<uint32_t, 65> Log2FracTable = MakeFracTable();
constinit const std::array<uint16_t, 8193> CappedCostTable = MakeCappedCostTable();

uint32_t Log2Fixed(uint32_t x) {
  const uint32_t b = FloorLog2(x);
  // Shift the leading 1 bit off the top of the word: the remaining bits are
  // the fraction, the top six of them the table step.
  const uint32_t m = (x << (31 - b)) << 1;
  // Example x = 3: b = 1, m = 0x80000000, index 32 and f = 0, so the result is 8192 +
  // Log2FracTable[32], about 8192 x log2 3.
  const uint32_t index = m >> 26;
  const uint32_t f = (m >> 10) & 0xFFFF;
  const uint32_t lo = Log2FracTable[index], hi = Log2FracTable[index + 1];
  return b * 8192 + lo + (((hi - lo) * f + 0x8000) >> 16);
}

ValueSet PresentValues(const uint32_t* counts, int32_t entries) {
  ValueSet s{};
#if defined(__SSE2__)
  if (entries % 4 == 0) {
    const __m128i zero = _mm_setzero_si128();
    for (int32_t x = 0; x < entries; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + x));
      const uint32_t absent = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, zero))));
      // movemask sets one bit per zero count and xor 15 keeps the present ones; because x is a
      // multiple of 4, the four bits never cross a 64-bit word.
      s.bits[x >> 6] |= uint64_t(absent ^ 15u) << (x & 63);
    }
    return s;
  }
#endif
  for (int32_t x = 0; x < entries; x++) s.bits[x >> 6] |= uint64_t(counts[x] != 0) << (x & 63);
  return s;
}

uint32_t EstimateArrayBits(const uint32_t* counts, int32_t entries, uint32_t total) {
  if (entries <= 256)
    return EstimateArrayBitsOver(PresentValues(counts, entries), entries, total, [&](int32_t x) { return counts[x]; });
  if (total <= 1) return 40;
  // (scale x c) >> 17 is about 8192 x c / total, the table index. A value holding half the total
  // costs 8192, one bit per occurrence, and sum >> 13 turns 1/8192 bit into bits.
  const uint32_t scale = 0x40000000u / total;
  uint32_t used = 0, zero_run = 0, run_bits = 0, length_bits = 0;
  uint64_t sum = 0;
  for (int32_t i = 0; i < entries; i++) {
    const uint32_t c = counts[i];
    if (c == 0) {
      zero_run++;
      continue;
    }
    used++;
    if (zero_run) {
      run_bits += 2 * FloorLog2(zero_run + 1) + 1;
      zero_run = 0;
    } else {
      run_bits += 1;
    }
    length_bits += 2 * FloorLog2(c) + 1;
    sum += uint64_t(c) * ArrayCostLog2Table[(scale * c) >> 17];
  }
  // A single used value gets the fixed price of 48 bits, whatever its count.
  if (used == 1) return 48;
  // The run of absent values up to the end is priced too, and the run total is capped at 8 bits
  // per used value.
  run_bits += 2 * FloorLog2(zero_run + 1) + 1;
  if (run_bits > 8 * used) run_bits = 8 * used;
  return uint32_t(sum >> 13) + length_bits + run_bits + 40;
}

void SymbolCostTable(const ByteHistogram& histogram, int32_t bias, int32_t limit, int32_t* costs) {
  uint32_t total = 0;
  for (uint32_t c : histogram.count) total += c;
  const uint32_t c = 4 * total + 256;
  const int32_t log2_c = int32_t(Log2Fixed(c));
  int64_t weighted = 0;
  for (int i = 0; i < 256; i++) {
    const uint32_t g = 4 * histogram.count[i] + 1;
    // The g values sum to c, so g / c is a smoothed probability. An empty histogram has c = 256
    // and g = 1, so every cost is bias + 8 x 32 = bias + 256.
    const int32_t bits = ((log2_c - int32_t(Log2Fixed(g))) * 32) >> 13;
    costs[i] = bias + bits;
    weighted += int64_t(g) * bits;
  }
  // weighted / c is the mean cost in 1/32 bit; in the empty case it is 256, so any limit below 256
  // takes the fallback.
  if (weighted > int64_t(limit) * c) {
    for (int i = 0; i < 256; i++) costs[i] = bias + 256;
  }
}

}  // namespace tess
