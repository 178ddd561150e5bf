// The match finder of level 5: tagged buckets of recent positions.
//
// Algorithm: a table of 2^bits positions (bits = ceil(log2(len)) clamped to
// 18..24) in buckets of 16. Two buckets serve each position, both chosen by
// its first 4 bytes: A by the rotated 32-bit product, whose top 6 bits are
// also the tag, and B by the top bits of the 64-bit product. At each
// position the long-range matcher is asked first; then the 16 entries of A
// and of B are verified in slot order, keeping a candidate only when it is
// longer than every one so far; then the position goes to the front of both
// buckets. The candidates, longest first, give the position's list.
//
// Optimizations: a candidate is first tested on its tag, its distance and
// the byte at the current best length before its length is measured. After
// a match of 77 bytes or more the positions inside it are not searched:
// their lists are the match's tail at the same distance, a few of them are
// inserted, and the scan resumes behind the match.
#pragma once

#include <cstdint>

#include "codec/encode/match/long_range_matcher.h"
#include "codec/encode/match/match_table.h"

namespace tess {

constexpr uint32_t kBucketLongMatch = 77;

// Collects lists for positions preload .. len - 9 of data into table (based
// at data + preload), at most max_per_position pairs each; data[0, preload)
// is sampled in ahead as earlier context. lrm may be null. False when memory
// runs out.
bool BucketMatchFinder(const uint8_t* data, int32_t len, MatchTable* table, int max_per_position, int32_t preload,
                       LrmView* lrm);

}  // namespace tess
