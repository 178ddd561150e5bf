// The forward dynamic program of the Condor optimal levels: the Falcon
// scheme (windows, literal alternatives, recent offsets then candidates,
// the combined step, long-match jumps, one or two states per position) with
// seven recent offsets, Condor's token and literal prices, a provisional
// window end of 384 bytes and, where distances below 8 may be coded,
// candidates at their own distance. Prices are rebuilt from the statistics
// record after every window.
#pragma once

#include <cstdint>

#include "codec/encode/condor/condor_parse_state.h"
#include "codec/encode/condor/condor_stats.h"
#include "codec/encode/condor/condor_tokens.h"
#include "codec/encode/falcon/falcon_candidates.h"
#include "codec/encode/falcon/falcon_dynamic_program.h"

namespace tess {

struct CondorDpBuffers {
  CondorParseState* states;  // 2 (n + 2)
  uint32_t* state1_lits;     // n + 2: literals behind state 1
  CondorToken* tokens;       // token_capacity
  uint32_t token_capacity;
};

// Parses the slice from `from`. `settings` carry A, G, M and the number of
// states; min_distance is 8, or 1 when distances below 8 may be coded (the
// record's offset scale is then 1 or more: such distances have no plain
// code).
// `stats` is the (damped) record the prices start from, literals priced in
// layout `mode`; every window but the last is counted into it (5 per
// occurrence, after halving). On success the tokens are in
// buffers.tokens[0 .. *token_count), their offsets as the decoder reads
// them, and the trailing literals start at *trailing. False when no
// consistent parse came out.
bool CondorDynamicProgram(const CandidateContext& c, const MatchPair* candidates, uint32_t from,
                          const FalconDpSettings& settings, uint32_t min_distance, int32_t mode, CondorStats* stats,
                          const CondorDpBuffers& buffers, uint32_t* token_count, uint32_t* trailing);

}  // namespace tess
