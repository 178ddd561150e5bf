/*
 * Turns the byte counts of the Kestrel statistics into per-symbol prices. SeedKestrelStats first
 * blends in the previous slice's saved counts, or decays the counts, and PriceTables then builds
 * each table through SymbolCostTable with a cap of 240 (7.5 bits in 1/32 bit).
 */
#include "codec/encode/kestrel/kestrel_price_tables.h"

#include <cstring>

#include "codec/encode/entropy/array_cost.h"

namespace tess {

namespace {

void Table(const uint32_t* counts, int32_t base, int32_t* prices) {
  ByteHistogram h;
  std::memcpy(h.count, counts, sizeof(h.count));
  SymbolCostTable(h, base, 240, prices);
}

}  // namespace

void SeedKestrelStats(KestrelSliceStats* stats, const lzcoder& lz, int32_t mode) {
  uint32_t* tables[4] = {stats->literals, stats->tokens, stats->near_low, stats->near_high};
  const uint32_t k[4] = {1, 1, 2, 2};
  // The saved bytes are used only when their size equals the struct exactly; any other size falls
  // back to the decay branch.
  if (mode == lz.last_slice_mode && lz.last_slice_stats.size() == sizeof(KestrelSliceStats)) {
    KestrelSliceStats previous;
    std::memcpy(&previous, lz.last_slice_stats.data(), sizeof(previous));
    const uint32_t* prev[4] = {previous.literals, previous.tokens, previous.near_low, previous.near_high};
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < 256; ++i) tables[t][i] = k[t] + (tables[t][i] + prev[t][i]) / 32;
  } else {
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < 256; ++i) tables[t][i] = k[t] + tables[t][i] / 16;
  }
}

void PriceTables(const KestrelSliceStats& stats, KestrelPrices* prices) {
  Table(stats.literals, 0, prices->literals);
  Table(stats.tokens, 16, prices->tokens);
  Table(stats.near_low, 0, prices->near_low);
  Table(stats.near_high, 0, prices->near_high);
}

}  // namespace tess
