// Where to cut one byte array into parts that are cheaper coded apart.
//
// Both searches price a part with a quick estimate (a Huffman-size estimate
// of its histogram plus its decode time) and move bytes between neighbouring
// parts while they are cheaper under the other part's statistics: first in
// steps of 64 and 16 bytes, then byte by byte at each boundary.
//
// Two parts (arrays up to 1535 bytes): the best of up to eight evenly spaced
// cuts, if any beats the whole array, then its boundary refined.
//
// Many parts (longer arrays): equal parts of about 512 bytes (3 to maxparts),
// steps applied best first from a heap of candidate moves (at most
// 2 x parts + 1 per step size), every boundary refined, and then
// neighbouring parts merged while the merge lowers the estimate.
#pragma once

#include <cstdint>

#include "codec/encode/entropy/byte_histogram.h"

namespace tess {

struct SplitPart {
  int32_t start;
  int32_t len;
  ByteHistogram hist;
};

// The largest number of parts (and of interval pools) at a level: 8 up to
// level 3, 16 at 4, 32 from 5, and 62 at level 9.
int32_t MaxSplitParts(int32_t level);

// Fills parts[0..1] and returns 2, or returns 0 when no cut beats the whole
// array or a part would be shorter than 32 bytes.
int32_t FindTwoPartSplit(const uint8_t* src, int32_t src_len, const ByteHistogram& histogram, float speed_tradeoff,
                         SplitPart* parts);

// Fills parts[] (room for MaxSplitParts(level)) with the non-empty parts in
// order and returns their number; 0 when everything merged back into one
// part or a work area cannot be allocated.
int32_t FindManyPartSplit(const uint8_t* src, int32_t src_len, int32_t level, float speed_tradeoff,
                          SplitPart* parts);

}  // namespace tess
