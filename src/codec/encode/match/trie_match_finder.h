// The match finder of levels 6 and above: a path-compressed suffix trie.
//
// Algorithm: a root table indexed by the first 3 bytes of a position (first
// byte most significant) leads to a path-compressed trie of every earlier
// suffix, each running to the end of the data. A leaf is one position; a
// branch node has the depth of its path and the most recent position known
// to start with it (its occurrence). Inserting position e descends along its
// bytes; the depth where the bytes first differ is the longest match L0 with
// any earlier position, at the distance to the occurrence of the node whose
// edge the comparison stopped in. A split creates a branch node that takes
// over the split node's occurrence.
//
// The list of e: the long-range answer when it is longer than L0, then
// (L0, d0), then the ancestors upwards (at most 16 nodes visited from the
// node of depth L0) whose occurrence is nearer than the last listed
// distance. Every visited node's occurrence becomes e. When a match runs to
// the end of the data, e is not inserted, every later position gets the
// rest of that match, and the scan ends.
//
// Optimizations: a position matches at least L0 - 1 bytes where the one
// before it matched L0, and that prefix is a path in the trie. Each branch
// node keeps a suffix link (the node of its path without the first byte),
// so the descent starts at the previous start node's link, or its parent's,
// rather than at the root, and skips comparing the known bytes; compared
// bytes and nodes passed thus add up to about the data length. Leaves take
// no node (a leaf is its position, tagged); child links live in one hashed
// table; branch nodes keep their parent for the walk up. The root table is
// paged and a page is allocated on first use, so small inputs pay for the
// pages they touch only.
#pragma once

#include <cstdint>

#include "codec/encode/match/long_range_matcher.h"
#include "codec/encode/match/match_table.h"

namespace tess {

constexpr int kTrieWalkNodes = 16;

// Collects lists for positions preload .. len - 5 of data into table (based
// at data + preload), at most max_per_position pairs each; data[0, preload)
// is inserted as earlier context. lrm may be null. False when memory runs out.
bool TrieMatchFinder(const uint8_t* data, int32_t len, MatchTable* table, int max_per_position, int32_t preload,
                     LrmView* lrm);

}  // namespace tess
