// The records of the optimal parse: one state per position and state kind,
// and the token list the parse hands to the token writer.
//
// With one state per position, state 0 at p is the cheapest arrival at p by
// a match. With two, state 1 at p is the cheapest arrival by a match
// followed by one or more literals (their number kept apart, per position);
// it carries the record of the match it follows and lies, for the window
// rules, at that match's end.
#pragma once

#include <cstdint>

namespace tess {

constexpr int32_t kStateUnreached = 0x7FFFFFFF;

struct FalconParseState {
  int32_t cost = kStateUnreached;  // 1/32 bit
  uint32_t recent[3] = {8, 8, 8};  // after arriving, most recent first
  uint32_t match_len = 0;
  uint32_t lit_count = 0;  // literals before the match
  // A recent-offset-0 match that follows the match: (its length << 8) |
  // literals between; 0 when none.
  uint32_t combined = 0;
  uint32_t pred = 0;  // StateIndex of the state the match follows
};

// States are numbered position x 2 + kind.
inline uint32_t StateIndex(uint32_t pos, uint32_t kind) { return pos * 2 + kind; }
inline uint32_t StatePos(uint32_t index) { return index >> 1; }
inline uint32_t StateKind(uint32_t index) { return index & 1; }

// One token of the chosen parse: `lits` literals, then a match of
// match_len bytes (2 or more). offset > 0 is a new distance; 0, -1, -2 are
// recent offsets 0, 1, 2. delta_ref is the most recent distance before the
// token (the literals' delta reference).
struct FalconToken {
  uint32_t delta_ref;
  uint32_t lits;
  uint32_t match_len;
  int32_t offset;
};

}  // namespace tess
