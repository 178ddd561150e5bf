// The statistics record of the Condor optimal parse and the prices built
// from it.
//
// A record holds 53 tables of 256 counts: the 40 literal layouts (raw,
// delta, the first delta literal of each run and the others, delta by
// position mod 4 and mod 16, raw by the previous byte's high nibble), the
// token bytes in one table and in eight by literal start mod 8, the match
// codes, the literal-run codes, the offset codes and the low parts; then the
// offset scale (0 for plain codes) and whether the assembly that produced
// it wrote eight token streams. Every literal goes into all 40 literal
// tables, so any layout can be priced.
//
// Prices are integers in 1/32 bit. A literal is priced in the tables of the
// literal layout the assembly chose; a token byte in the table of its
// literal start mod 8 when the assembly wrote eight token streams.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encode/condor/condor_tokens.h"
#include "codec/encode/falcon/falcon_match_rules.h"
#include "codec/encode/falcon/falcon_prices.h"

namespace tess {

enum CondorStatsTable : int {
  kCondorRaw = 0,
  kCondorDelta = 1,
  kCondorFirst = 2,
  kCondorRest = 3,
  kCondorByPos4 = 4,     // 4 tables
  kCondorByPos16 = 8,    // 16 tables
  kCondorByNibble = 24,  // 16 tables
  kCondorLiteralTables = 40,
  kCondorTokens = 40,
  kCondorTokens8 = 41,  // 8 tables
  kCondorMatchCodes = 49,
  kCondorRunCodes = 50,
  kCondorOffsetCodes = 51,
  kCondorLowParts = 52,
  kCondorStatsTables = 53,
};

struct CondorStats {
  uint32_t table[kCondorStatsTables][256];
  uint32_t offset_scale;  // 0: plain codes
  uint32_t eight_token_streams;
};

// The record a parse starts from: its baseline's tokens and trailing
// literals counted once, offsets under the scale the baseline's assembly
// chose, with that assembly's token-stream form.
void StartCondorStats(CondorStats* stats, const CondorTokenList& list, uint32_t offset_scale, bool eight_token_streams);

// The records kept between slices: one per parse (0: distances of 8 and
// more, 1: below 8 too), both zeroed when the first one is saved. Null
// before any slice saved one.
const CondorStats* SavedCondorStats(const std::vector<uint8_t>& kept, int parse);
void SaveCondorStats(std::vector<uint8_t>* kept, int parse, const CondorStats& stats);

// Counts the list's tokens and its trailing literals, `weight` per
// occurrence, offsets under stats->offset_scale.
void CountCondorList(CondorStats* stats, const CondorTokenList& list, uint32_t weight);

// Counts tokens whose literals start at slice position `pos` (the slice at
// src), `weight` per occurrence; no trailing literals.
void CountCondorTokens(CondorStats* stats, const uint8_t* src, uint32_t pos, const CondorToken* tokens, uint32_t count,
                       uint32_t weight);

// Between windows: each table whose sum is 9000 or more is halved, each
// count becoming (count + 1) >> 1.
void HalveCondorStats(CondorStats* stats);

// Before the first window. Without saved statistics (saved null) every
// count becomes (count + 5) >> 3. With them each count becomes
// (count + saved + 11) >> 4, the offset tables only when the saved scale is
// the current one (else (count + 5) >> 3).
void DampCondorStats(CondorStats* stats, const CondorStats* saved);

struct CondorPrices {
  int32_t mode = 1;    // the literal layout priced
  uint32_t scale = 0;  // offset scale; 0 for plain codes
  bool eight_tokens = false;
  int32_t literal[16][256];  // by layout: see CondorLiteralPrice
  int32_t token[8][256];     // by literal start mod 8 (all equal with one token stream)
  int32_t match[256];
  int32_t run[256];
  int32_t offset[256];
  int32_t low[256];  // scale above 1 only
};

// Prices from the statistics, literals in layout `mode`.
void BuildCondorPrices(const CondorStats& stats, int32_t mode, CondorPrices* prices);

// The literal at slice position pos of src; `first` when it starts its run.
inline int32_t CondorLiteralPrice(const CondorPrices& p, const uint8_t* src, uint32_t pos, uint32_t delta_ref,
                                  bool first) {
  const uint8_t raw = src[pos];
  const uint8_t delta = uint8_t(raw - src[int64_t(pos) - int64_t(delta_ref)]);
  switch (p.mode) {
    case 0: return p.literal[0][delta];
    case 2: return p.literal[first ? 0 : 1][delta];
    case 3: return p.literal[pos & 3][delta];
    case 5: return p.literal[pos & 15][delta];
    case 4: return p.literal[src[int64_t(pos) - 1] >> 4][raw];
    default: return p.literal[0][raw];
  }
}

// Code 255 and the long value v behind it: the code's price, 64 per
// Elias-gamma step and 224 for the rest.
inline int32_t CondorLongPrice(const int32_t* codes, uint32_t v) {
  return codes[255] + 64 * int32_t(FloorLog2((v >> 6) + 1)) + 224;
}

inline int32_t CondorRunPrice(const CondorPrices& p, uint32_t n) {
  if (n < 3) return 0;
  if (n < 258) return p.run[n - 3];
  return CondorLongPrice(p.run, n - 258);
}

// A match of len bytes after r literals starting at slice position
// lit_start; field 0..6 recent offset, 7 new.
inline int32_t CondorMatchPrice(const CondorPrices& p, uint32_t len, uint32_t r, uint32_t field, uint32_t lit_start) {
  const uint32_t byte = (len - 2 < 7 ? len - 2 : 7) + 8 * (r < 3 ? r : 3) + 32 * field;
  int32_t price = p.token[lit_start & 7][byte];
  if (len >= 9) price += len < 264 ? p.match[len - 9] : CondorLongPrice(p.match, len - 264);
  return price;
}

inline int32_t CondorOffsetPrice(const CondorPrices& p, uint32_t d) {
  return NewOffsetPrice(p.offset, p.low, p.scale, d);
}

}  // namespace tess
