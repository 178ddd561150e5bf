// Candidate tables built by exhaustive search, for testing the optimal
// encoders apart from the real match finders and for checking those finders:
// at every position, the longest match with each earlier position.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encode/match/match_table.h"

namespace tess_test {

// The longest match at data[pos..end) with any earlier position of data
// (lengths stop at end): length 0 when none; the nearest of equal lengths.
tess::MatchPair LongestEarlierMatch(const uint8_t* data, int64_t pos, int64_t end);

// Fills table (based at data + preload, positions 0 .. len - preload - 1)
// with up to four candidates per position, longest first: the nearest match
// of each length class that is longer than every nearer one, as a match
// finder would list them. Matches reach back to data[0] and stop at
// data + len; lengths below 3 are not listed.
void FillBruteForceMatchTable(tess::MatchTable* table, const uint8_t* data, int32_t len, int32_t preload);

}  // namespace tess_test
