// The optimal parse of one 64 KiB half of a slice: a forward shortest-path
// search over the positions, where each position's state holds the cheapest
// known way to reach it, relaxed from literal steps, the recent distances
// of the last few states, and the position's candidate matches.
//
// Kestrel prices every step from histogram-based tables (literals, tokens,
// near-offset bytes) and works in windows of at most 4096 positions: when a
// window ends, its tokens are written, their bytes join the statistics and
// the prices are rebuilt. The variant whose arrays are all stored
// (KestrelRaw) runs the same search in one pass with fixed prices.
//
// Matches longer than 90 bytes are taken outright and not parsed inside.
#pragma once

#include <cstdint>

#include "codec/encode/kestrel/kestrel_assemble.h"
#include "codec/encode/kestrel/kestrel_initial_parse.h"
#include "codec/encode/kestrel/kestrel_parse_state.h"
#include "codec/encode/kestrel/kestrel_price_tables.h"
#include "codec/encode/kestrel/kestrel_streams.h"
#include "codec/encode/match/match_rules.h"

namespace tess {

struct OptimalParser {
  const OptimalSliceInput* in = nullptr;
  ParseState* states = nullptr;  // one per slice position, plus one
  // Kestrel only: the states' costs, one per slice position plus 16.
  int32_t* costs = nullptr;
  OptimalTokenArray* arr = nullptr;
  KestrelStreams* streams = nullptr;  // where the chosen tokens are written
  uint32_t min_len = 0;
  MinLengthTable table{};
  // Kestrel only: the prices, the statistics they come from, and the
  // literal mask (0xFF when literals are priced as delta bytes, else 0).
  KestrelPrices* prices = nullptr;
  KestrelSliceStats* stats = nullptr;
  uint8_t literal_mask = 0;
  // Kestrel only: room for one running total of literal prices per slice
  // position, plus one (null: prices are summed directly).
  int32_t* literal_prefix = nullptr;
};

// Where a half's parse ended: the position from which the rest of the half
// is trailing literals, and the distance in force there.
struct HalfEnd {
  int32_t position;
  uint32_t distance;
};

// A candidate of one position, after the length and distance rules.
struct OptimalCandidate {
  uint32_t length;
  uint32_t distance;
};

// The usable candidates of slice position i (at most 4 listed ones and
// distance 8), lengths clipped at limit. *big is set when one is far or
// longer than 90 bytes; *best is the index of the first longest.
int GatherCandidates(const OptimalSliceInput& in, int32_t i, const uint8_t* limit, uint32_t min_len,
                     const MinLengthTable& table, OptimalCandidate* out, bool* big, int* best);

// The extra price of a far match of len bytes at d from slice position i
// of a half starting at half_start: offset size and length value bytes.
int32_t FarMatchExtra(uint32_t len, uint32_t d, int32_t i, int32_t half_start);

// Writes tokens with the short token writer, from slice position *pos with
// the recent distance *recent, advancing both.
void EmitOptimalTokens(KestrelStreams& s, const uint8_t* src, const OptimalToken* tokens, uint32_t count, int32_t* pos,
                       uint32_t* recent);

// Parses the half [first, half_end) of the slice, starting with distance in
// force `distance`, and writes its tokens to the parser's streams (trailing
// literals excepted). False when no consistent path could be written, in
// which case the streams are unusable.
bool OptimalParseHalf(OptimalParser& p, int32_t first, int32_t half_end, int32_t half_start, uint32_t distance,
                      HalfEnd* end);

// The same for KestrelRaw: one pass, fixed prices.
bool KestrelRawParseHalf(OptimalParser& p, int32_t first, int32_t half_end, int32_t half_start, uint32_t distance,
                         HalfEnd* end);

}  // namespace tess
