// The long-range matcher: matches that reach further back than a piece's
// preload window, into every earlier byte of the call.
//
// Algorithm: the covered bytes are cut into blocks of block_size bytes.
// Level 0 holds one node per block: the 8-byte rolling hash of every sixth
// position of the block (while 8 bytes remain inside it), sorted by hash
// (equal hashes by position), runs of one hash cut to their 17 earliest
// pairs, and a lookup table from the top 10 hash bits to the first pair with
// at least those bits. A node of level f covers 2^f blocks and merges two
// nodes of level f - 1; up to 8 levels exist, and only the even-indexed
// nodes below the top level are kept, as only they are ever viewed.
//
// A view of [window, from) holds the nodes that together cover its whole
// blocks: for k blocks, node (k >> f) - 1 of level f for each set bit f
// below 7, plus every level-7 node below block 128 x (k >> 7).
//
// Queries run 32 positions ahead of the caller through a ring of answers.
// The answer at a position is the longest match over the view's nodes (ties
// to the smaller distance); within a node the pairs of the hash are tried in
// stored order and a node stops once its best reaches 256 bytes. A computed
// answer also extends backwards over up to 31 earlier positions still in the
// ring while the bytes keep matching. An answer that still covers the next
// position by 256 bytes or more is reused there (one byte shorter) instead
// of searching again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/common/heap_array.h"

namespace tess {

constexpr int kLrmLevels = 8;
constexpr int kLrmHashLength = 8;
constexpr int kLrmSampleStep = 6;
constexpr int kLrmLookupBits = 10;
constexpr int kLrmRunKeep = 17;
constexpr uint32_t kLrmHashMultiplier = 0x2C2C57ED;
constexpr int kLrmAhead = 32;
constexpr uint32_t kLrmEarlyStop = 256;

struct LrmPair {
  uint32_t hash;
  uint32_t pos;  // from the window start
};

struct LrmNode {
  HeapArray<LrmPair> pairs;
  uint32_t count = 0;
  HeapArray<uint32_t> lookup;  // 2^10 + 1 entries
};

struct LongRangeMatcher {
  const uint8_t* window = nullptr;
  int64_t covered = 0;     // bytes from the window start
  int64_t block_size = 0;  // bytes per level-0 node
  int64_t blocks = 0;
  int levels = 0;
  // Level f has blocks >> f nodes; released (odd, lower) nodes have no pairs.
  std::unique_ptr<LrmNode[]> nodes[kLrmLevels];
};

// The 8-byte rolling hash: sum of byte[i] x M^(7 - i), modulo 2^32.
inline uint32_t LrmHash(const uint8_t* p) {
  uint32_t h = 0;
  for (int i = 0; i < kLrmHashLength; ++i) h = h * kLrmHashMultiplier + p[i];
  return h;
}

// Builds the matcher over [window, window + covered). block_size must be
// 8 .. 2^30 and covered a multiple of it. False when memory runs out.
bool BuildLongRangeMatcher(LongRangeMatcher* lrm, const uint8_t* window, int64_t covered, int64_t block_size);

// The blocks a view of [window, from) covers, for a piece starting at
// piece_start: whole blocks, rounded up unless that would reach into the
// piece or past the covered bytes.
int64_t LrmViewBlocks(const LongRangeMatcher& lrm, const uint8_t* from, const uint8_t* piece_start);

// A view and its query state.
struct LrmView {
  const LongRangeMatcher* lrm = nullptr;
  HeapArray<const LrmNode*> nodes;
  int node_count = 0;
  const uint8_t* piece_end = nullptr;  // lengths and the 8-bytes-left test stop here
  uint32_t max_distance = 0;
  // Ring of answers for cursor .. cursor + 31, filled ahead.
  const uint8_t* cursor = nullptr;
  bool fresh = true;
  uint32_t ring_len[kLrmAhead] = {};
  uint32_t ring_dist[kLrmAhead] = {};
  uint32_t prev_len = 0;  // the answer computed for the position before the newest
  uint32_t prev_dist = 0;
};

// Opens a view of `blocks` blocks (LrmViewBlocks) whose queries stop at
// piece_end and take distances up to max_distance. False when memory runs out.
bool OpenLrmView(LrmView* view, const LongRangeMatcher& lrm, int64_t blocks, const uint8_t* piece_end,
                 uint32_t max_distance);

// Starts the queries over at q: the next query must be at q.
void RestartLrmView(LrmView* view, const uint8_t* q);

// The answer at q, which must be the position after the previous query's
// (or the restart position): a length of 0 when there is none, else the
// length with the distance in *distance.
uint32_t QueryLrm(LrmView* view, const uint8_t* q, uint32_t* distance);

}  // namespace tess
