/*
 * Turns FalconStats counts into the per-symbol price tables the optimal parse reads, in 1/32 bit.
 * It also reshapes the statistics before a slice's first window by blending or fading them against
 * the saved record. After each window it counts the chosen tokens back in, two per occurrence, so
 * the next window is priced from them. The price tables read the same counts that
 * CountFalconTokens adds to and DampFalconStats shrinks.
 */
#include "codec/encode/falcon/falcon_prices.h"

#include <cassert>
#include <cstring>

#include "codec/encode/entropy/array_cost.h"
#include "codec/encode/falcon/falcon_streams.h"
#include "codec/encode/falcon/offset_streams.h"

namespace tess {

namespace {

// The cap handed to SymbolCostTable for every table built here.
constexpr int32_t kPriceLimit = 255;

// SymbolCostTable takes a ByteHistogram, so the 256 counts are copied into one. The bias differs
// per table: 0 for literals and low parts, 18 for tokens, 12 for lengths and 36 for offset codes.
void Prices(const uint32_t* counts, int32_t bias, int32_t* out) {
  ByteHistogram h;
  std::memcpy(h.count, counts, sizeof(h.count));
  SymbolCostTable(h, bias, kPriceLimit, out);
}

// Sums current and saved, divides by 32 and adds one, so every entry stays at least 1. Example:
// current 40 and saved 24 give (64 >> 5) + 1 = 3.
void Blend(uint32_t* cur, const uint32_t* saved) {
  for (int i = 0; i < 256; ++i) cur[i] = ((cur[i] + saved[i]) >> 5) + 1;
}

// With cur == from this damps in place. Example: 40 becomes 3 and 0 becomes 1, so no entry ends at
// zero.
void Fade(uint32_t* cur, const uint32_t* from) {
  for (int i = 0; i < 256; ++i) cur[i] = from[i] / 16 + 1;
}

// Scale 0 selects the plain code, anything else the scaled one, matching the choice in
// NewOffsetPrice.
uint32_t OffsetCode(uint32_t d, uint32_t scale) {
  return scale == 0 ? FalconPlainOffsetCode(d) : ScaledOffsetCode(d, scale);
}

}  // namespace

// The mask of 0xFF makes LiteralPrice subtract the reference byte in delta mode; 0 cancels it for
// raw literals. The low table is rebuilt only above scale 1, the only case in which NewOffsetPrice
// reads it.
void BuildFalconPrices(const FalconStats& stats, int32_t mode, FalconPrices* p) {
  p->mode = mode;
  p->mask = mode == 0 ? 0xFF : 0;
  p->scale = stats.offset_scale;
  Prices(mode == 0 ? stats.delta_literals : stats.raw_literals, 0, p->literal);
  Prices(stats.tokens, 18, p->token);
  Prices(stats.length_codes, 12, p->length);
  Prices(stats.offset_codes, 36, p->offset);
  if (p->scale > 1) Prices(stats.low_parts, 0, p->low);
}

// Either missing piece fades every table in place. Otherwise the literal tables are blended only
// when the modes match. On a scale mismatch the saved scale is adopted and the current offset
// counts are dropped for faded saved ones, so later counting uses the saved scale.
void DampFalconStats(FalconStats* stats, const FalconStats* saved, int32_t saved_mode, int32_t mode) {
  if (saved_mode < 0 || !saved) {
    Fade(stats->raw_literals, stats->raw_literals);
    Fade(stats->delta_literals, stats->delta_literals);
    Fade(stats->tokens, stats->tokens);
    Fade(stats->length_codes, stats->length_codes);
    Fade(stats->offset_codes, stats->offset_codes);
    Fade(stats->low_parts, stats->low_parts);
    return;
  }
  // Both literal tables move together.
  if (saved_mode == mode) {
    Blend(stats->raw_literals, saved->raw_literals);
    Blend(stats->delta_literals, saved->delta_literals);
  } else {
    Fade(stats->raw_literals, stats->raw_literals);
    Fade(stats->delta_literals, stats->delta_literals);
  }
  Blend(stats->tokens, saved->tokens);
  Blend(stats->length_codes, saved->length_codes);
  if (saved->offset_scale == stats->offset_scale) {
    Blend(stats->offset_codes, saved->offset_codes);
    Blend(stats->low_parts, saved->low_parts);
  } else {
    stats->offset_scale = saved->offset_scale;
    Fade(stats->offset_codes, saved->offset_codes);
    Fade(stats->low_parts, saved->low_parts);
  }
}

// Each literal is counted in both the raw and the delta tables, whatever the mode. Its delta is
// taken against the byte delta_ref back, with no mask. Example: 5 literals, then a 20-byte match
// at a new offset, add token 3 + 60 + 192 = 255 and length codes 2 and 3. pos then advances by 25.
void CountFalconTokens(FalconStats* stats, const uint8_t* src, uint32_t pos, const FalconToken* tokens,
                       uint32_t count) {
  const uint32_t scale = stats->offset_scale;
  for (uint32_t i = 0; i < count; ++i) {
    const FalconToken& t = tokens[i];
    assert(t.match_len >= 2 && "t->matchlen >= 2");
    for (uint32_t k = 0; k < t.lits; ++k) {
      const uint8_t* at = src + pos + k;
      stats->raw_literals[at[0]] += 2;
      stats->delta_literals[uint8_t(at[0] - at[-int64_t(t.delta_ref)])] += 2;
    }
    if (t.lits >= 3) stats->length_codes[t.lits - 3 < 255 ? t.lits - 3 : 255] += 2;
    // A new distance takes field 3; recent offsets 0, -1 and -2 take fields 0, 1 and 2.
    const uint32_t field = t.offset > 0 ? 3 : uint32_t(-t.offset);
    const uint32_t len_bits = t.match_len - 2 < 15 ? t.match_len - 2 : 15;
    stats->tokens[(t.lits < 3 ? t.lits : 3) + 4 * len_bits + 64 * field] += 2;
    if (t.offset > 0) {
      const uint32_t d = uint32_t(t.offset);
      stats->offset_codes[OffsetCode(d, scale)] += 2;
      if (scale > 1) stats->low_parts[d % scale] += 2;
    }
    // Matches of 17 bytes or more add a length code of len - 17, clipped to 255, as literal runs
    // do with lits - 3.
    if (t.match_len >= 17) stats->length_codes[t.match_len - 17 < 255 ? t.match_len - 17 : 255] += 2;
    pos += t.lits + t.match_len;
  }
}

int32_t NewOffsetPrice(const int32_t* offset, const int32_t* low, uint32_t scale, uint32_t d) {
  if (scale == 0) {
    if (d < 0x7FFF08) {
      const uint32_t b = FloorLog2(d + 248);
      // b - 8 and the low four bits of d - 8 give the same index as FalconPlainOffsetCode. The
      // code carries b - 4 extra bits, hence 32 each. Example: d = 8 gives b = 8, index 0 and 128
      // added.
      return offset[((b - 8) << 4) + ((d - 8) & 0xF)] + 32 * int32_t(b - 4);
    }
    const uint32_t b = FloorLog2(d - 0x7EFF00);
    return offset[0xF0 | b] + 32 * int32_t(b) + 12;
  }
  const uint32_t q = d / scale;
  const uint32_t b = FloorLog2(q + 8);
  // This is the index ScaledOffsetCode gives, and the code has b - 3 extra bits. Example: d = 100
  // at scale 1 gives q + 8 = 108 and b = 6, so the index is (3 << 3) | (13 ^ 8) = 29 and 96 is
  // added.
  int32_t price = offset[((b - 3) << 3) | (((q + 8) >> (b - 3)) ^ 8)] + 32 * int32_t(b - 3);
  // The low part d mod scale is priced only when the scale is above 1.
  if (scale > 1) price += low[d % scale];
  return price;
}

}  // namespace tess
