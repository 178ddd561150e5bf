// The forward dynamic program of the optimal levels: window by window over
// the slice, each position's cheapest arrivals by a match (one state per
// position below level 8, two from level 8), relaxed from a few literal
// alternatives with the recent offsets and the candidates; the prices are
// rebuilt from the statistics after every window.
#pragma once

#include <cstdint>

#include "codec/encode/falcon/falcon_assemble.h"
#include "codec/encode/falcon/falcon_candidates.h"
#include "codec/encode/falcon/falcon_parse_state.h"
#include "codec/encode/falcon/falcon_prices.h"

namespace tess {

struct FalconDpSettings {
  uint32_t alternatives;  // A: literal alternatives per position
  uint32_t long_match;    // G: a match this long ends the search at a position
  uint32_t min_len;       // M: for new distances
  bool two_states;
};

// A from level 6 is 8, else 4; G = 2^min(level, 8); M = max(min_match_len,
// 4) below level 7, max(min_match_len, 3) from 7; two states from level 8.
FalconDpSettings FalconDpSettingsFor(int32_t level, int32_t min_match_len);

struct FalconDpBuffers {
  FalconParseState* states;  // 2 (n + 2)
  uint32_t* state1_lits;     // n + 2: literals behind state 1
  FalconToken* tokens;       // token_capacity
  uint32_t token_capacity;
};

// Parses the slice from `from`. `stats` are the (damped) statistics the
// prices start from, literals priced in `mode`; the tokens of every window
// but the last are counted into them. On success the tokens are in
// buffers.tokens[0 .. *token_count), with their offsets as the decoder's
// recent-offset rules will read them, and the trailing literals start at
// *trailing. False when no consistent parse came out.
bool FalconDynamicProgram(const CandidateContext& c, const MatchPair* candidates, uint32_t from,
                          const FalconDpSettings& settings, int32_t mode, FalconStats* stats,
                          const FalconDpBuffers& buffers, uint32_t* token_count, uint32_t* trailing);

}  // namespace tess
