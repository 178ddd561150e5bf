// The price record of the optimal parse, built from a FalconStats: integer
// prices in 1/32 bit for literals (in the literal mode being priced),
// token bytes, length codes, offset codes and low parts. Also the two ways
// the statistics change between windows and slices: counting a window's
// tokens in, and damping against the previous slice's statistics.
#pragma once

#include <cstdint>

#include "codec/encode/falcon/falcon_assemble.h"
#include "codec/encode/falcon/falcon_match_rules.h"
#include "codec/encode/falcon/falcon_parse_state.h"

namespace tess {

struct FalconPrices {
  int32_t mode = 1;      // 0 delta literals, 1 raw
  uint32_t mask = 0;     // 0xFF for delta: the reference byte is ANDed with it
  uint32_t scale = 0;    // offset scale; 0 for plain codes
  int32_t literal[256];  // the table of the mode
  int32_t token[256];
  int32_t length[256];
  int32_t offset[256];
  int32_t low[256];  // scale above 1 only
};

// Prices from the statistics, literals in `mode`.
void BuildFalconPrices(const FalconStats& stats, int32_t mode, FalconPrices* prices);

// Before the first window: with a saved record (saved_mode >= 0) each entry
// becomes ((current + saved) >> 5) + 1, the literal tables only when
// saved_mode is the mode being priced (else current / 16 + 1), the offset
// tables only when the saved scale is the current one (else the saved
// tables and scale replace the current ones, each entry saved / 16 + 1).
// Without one (saved_mode -1 or no record) every entry becomes
// current / 16 + 1. The scale itself is never damped.
void DampFalconStats(FalconStats* stats, const FalconStats* saved, int32_t saved_mode, int32_t mode);

// Adds the tokens (and the literals before each) of one window, two per
// occurrence. src is the slice, `pos` where the first token's literals
// start.
void CountFalconTokens(FalconStats* stats, const uint8_t* src, uint32_t pos, const FalconToken* tokens, uint32_t count);

inline int32_t LiteralPrice(const FalconPrices& p, const uint8_t* at, uint32_t delta_ref) {
  return p.literal[uint8_t(at[0] - (at[-int64_t(delta_ref)] & p.mask))];
}

// Length code 255 and the long length behind it: the code's price, 64 per
// Elias-gamma step and 224 for the rest.
inline int32_t LongLengthPrice(const FalconPrices& p, uint32_t excess) {
  return p.length[255] + 64 * int32_t(FloorLog2((excess >> 6) + 1)) + 224;
}

inline int32_t LiteralRunPrice(const FalconPrices& p, uint32_t n) {
  if (n < 3) return 0;
  if (n < 258) return p.length[n - 3];
  return LongLengthPrice(p, n - 258);
}

// A match of len bytes after r literals; field 0..2 recent offset, 3 new.
inline int32_t MatchPrice(const FalconPrices& p, uint32_t len, uint32_t r, uint32_t field) {
  const uint32_t lit_bits = r < 3 ? r : 3;
  if (len < 17) return p.token[lit_bits + 4 * (len - 2) + 64 * field];
  const int32_t t = p.token[lit_bits + 60 + 64 * field];
  return t + (len < 272 ? p.length[len - 17] : LongLengthPrice(p, len - 272));
}

// A new distance d: its offset code's price (plain codes for scale 0,
// scaled ones otherwise) and the raw bits behind it, plus the low part's
// price when the scale is above 1. Falcon and Condor price them alike.
int32_t NewOffsetPrice(const int32_t* offset, const int32_t* low, uint32_t scale, uint32_t d);

inline int32_t OffsetPrice(const FalconPrices& p, uint32_t d) { return NewOffsetPrice(p.offset, p.low, p.scale, d); }

}  // namespace tess
