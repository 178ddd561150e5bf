// The optimal parse's prices: per-symbol costs in 1/32 bit of literals (raw
// or delta bytes, by the slice's literal mode), token values, and the high
// and low bytes of near offsets, derived from byte histograms.
//
// A slice starts from the statistics of its quick first encoding, blended
// with the previous slice's when both used the same literal mode, or decayed
// otherwise; the parse then adds what each window of tokens writes and
// rebuilds the prices after every window.
#pragma once

#include <cstdint>

#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/kestrel/kestrel_assemble.h"

namespace tess {

struct KestrelPrices {
  int32_t literals[256];
  int32_t tokens[256];
  int32_t near_low[256];
  int32_t near_high[256];
};

// Blends the previous slice's statistics into stats when its literal mode
// equals mode (count = k + (count + previous) / 32), else decays them
// (count = k + count / 16); k is 1 for literals and tokens, 2 for the
// near-offset bytes.
void SeedKestrelStats(KestrelSliceStats* stats, const lzcoder& lz, int32_t mode);

// Prices from counts: the symbol-cost rule with a mean capped at 7.5 bits,
// tokens carrying a base of half a bit.
void PriceTables(const KestrelSliceStats& stats, KestrelPrices* prices);

}  // namespace tess
