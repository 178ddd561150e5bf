// The record of one state of the Condor optimal parse: the cheapest arrival
// at a position by a match (state 0), or with two states per position also
// by a match followed by one or more literals (state 1, its literal count
// kept apart, per position). States are numbered as the Falcon parse numbers
// them (StateIndex).
#pragma once

#include <cstdint>

#include "codec/encode/condor/condor_tokens.h"
#include "codec/encode/falcon/falcon_parse_state.h"

namespace tess {

struct CondorParseState {
  int32_t cost = kStateUnreached;                               // 1/32 bit
  uint32_t recent[kCondorRecentCount] = {8, 8, 8, 8, 8, 8, 8};  // after arriving, most recent first
  uint32_t match_len = 0;
  uint32_t lit_count = 0;  // literals before the match
  // A recent-offset-0 match that follows the match: (its length << 8) |
  // literals between; 0 when none.
  uint32_t combined = 0;
  uint32_t pred = 0;  // StateIndex of the state the match follows
};

}  // namespace tess
