/*
 * Builds the long-range matcher's node levels, opens views over them and answers queries through a
 * ring. Level 0 sorts each block's sampled (hash, position) pairs; each higher node merges two
 * lower nodes, and the odd lower node is released once merged. A view lists the nodes that cover
 * its blocks, chosen by the bits of the block count. QueryLrm reads a 32-slot ring keyed by the
 * low address bits, and ComputeAhead fills the slot 32 positions on. After OpenLrmView or
 * RestartLrmView the next query refills the whole ring, and queries must then step one byte at a
 * time.
 */
#include "codec/encode/match/long_range_matcher.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "codec/common/mem.h"
#include "codec/encode/match/match_rules.h"

namespace tess {
namespace {

bool PairLess(const LrmPair& a, const LrmPair& b) { return a.hash < b.hash || (a.hash == b.hash && a.pos < b.pos); }

// Cuts every run of one hash to its kLrmRunKeep earliest pairs (the pairs
// are sorted) and builds the lookup table.
bool FinishNode(LrmNode* node) {
  LrmPair* p = node->pairs.data();
  uint32_t out = 0;
  // The pairs are sorted by hash, then position, so the first kLrmRunKeep of a run are its
  // earliest positions.
  for (uint32_t i = 0; i < node->count;) {
    uint32_t j = i;
    while (j < node->count && p[j].hash == p[i].hash) ++j;
    uint32_t keep = std::min<uint32_t>(j - i, kLrmRunKeep);
    for (uint32_t k = 0; k < keep; ++k) p[out++] = p[i + k];
    i = j;
  }
  node->count = out;
  node->lookup = HeapArray<uint32_t>((size_t(1) << kLrmLookupBits) + 1);
  if (!node->lookup) return false;
  uint32_t i = 0;
  // lookup[top] is the index of the first pair whose top 10 bits are at least top, and
  // lookup[1024] is out; [lookup[top], lookup[top + 1]) then holds exactly the pairs with those
  // top bits, even when empty.
  for (uint32_t top = 0; top <= (1u << kLrmLookupBits); ++top) {
    while (i < out && (p[i].hash >> (32 - kLrmLookupBits)) < top) ++i;
    node->lookup[top] = i;
  }
  return true;
}

bool BuildBlockNode(LrmNode* node, const uint8_t* window, int64_t start, int64_t block_size) {
  // The number of offsets the loop visits: block_size 20 gives (20 - 8) / 6 + 1 = 3 samples, at 0,
  // 6 and 12.
  const int64_t samples = block_size >= kLrmHashLength ? (block_size - kLrmHashLength) / kLrmSampleStep + 1 : 0;
  node->pairs = HeapArray<LrmPair>::Uninitialized(size_t(samples));
  if (!node->pairs) return false;
  uint32_t n = 0;
  bool have_prev = false;
  uint32_t prev = 0;
  for (int64_t off = 0; off + kLrmHashLength <= block_size; off += kLrmSampleStep) {
    const uint32_t h = LrmHash(window + start + off);
    // A sample repeating the previous sample's hash (a run) adds nothing.
    if (!have_prev || h != prev) node->pairs[n++] = LrmPair{h, uint32_t(start + off)};
    have_prev = true;
    prev = h;
  }
  node->count = n;
  std::sort(node->pairs.data(), node->pairs.data() + n, PairLess);
  return FinishNode(node);
}

// Merges a and b, b covering the blocks after a's: equal hashes keep a's
// pairs first, so the merged node stays in position order within a hash.
bool MergeNodes(LrmNode* out, const LrmNode& a, const LrmNode& b) {
  out->pairs = HeapArray<LrmPair>::Uninitialized(size_t(a.count) + b.count);
  if (!out->pairs) return false;
  std::merge(a.pairs.data(), a.pairs.data() + a.count, b.pairs.data(), b.pairs.data() + b.count, out->pairs.data(),
             PairLess);
  out->count = a.count + b.count;
  // FinishNode cuts the merged runs to kLrmRunKeep again, so a hash never holds more pairs than
  // one block node.
  return FinishNode(out);
}

}  // namespace

bool BuildLongRangeMatcher(LongRangeMatcher* lrm, const uint8_t* window, int64_t covered, int64_t block_size) {
  assert(block_size >= kLrmHashLength && block_size <= (int64_t(1) << 30));
  assert(covered >= 0 && covered % block_size == 0);
  lrm->window = window;
  lrm->covered = covered;
  lrm->block_size = block_size;
  lrm->blocks = covered / block_size;
  lrm->levels = 0;
  // Levels stop once a level would have no node: 5 blocks give levels 0..2 with 5, 2 and 1 nodes.
  for (int f = 0; f < kLrmLevels && (lrm->blocks >> f) > 0; ++f) {
    const int64_t count = lrm->blocks >> f;
    lrm->nodes[f].reset(new (std::nothrow) LrmNode[size_t(count)]);
    if (!lrm->nodes[f]) return false;
    lrm->levels = f + 1;
    for (int64_t j = 0; j < count; ++j) {
      LrmNode* node = &lrm->nodes[f][size_t(j)];
      if (f == 0) {
        if (!BuildBlockNode(node, window, j * block_size, block_size)) return false;
      } else {
        LrmNode* lower = lrm->nodes[f - 1].get();
        // Node j of level f merges nodes 2j and 2j + 1 of level f - 1; with an odd count the last
        // lower node is merged into nothing, as block 4 of 5 blocks.
        if (!MergeNodes(node, lower[2 * j], lower[2 * j + 1])) return false;
        // Only even-indexed nodes below the top level are ever viewed.
        lower[2 * j + 1] = LrmNode{};
      }
    }
  }
  return true;
}

int64_t LrmViewBlocks(const LongRangeMatcher& lrm, const uint8_t* from, const uint8_t* piece_start) {
  const int64_t before = from - lrm.window;
  if (before <= 0 || lrm.block_size <= 0) return 0;
  // Rounds up first: block_size 100 and 250 bytes before give 3 blocks, falling back to 2 if 300
  // bytes would reach piece_start or pass covered.
  int64_t k = (before + lrm.block_size - 1) / lrm.block_size;
  if (lrm.window + k * lrm.block_size > piece_start || k * lrm.block_size > lrm.covered) k = before / lrm.block_size;
  return std::min(k, lrm.blocks);
}

bool OpenLrmView(LrmView* view, const LongRangeMatcher& lrm, int64_t blocks, const uint8_t* piece_end,
                 uint32_t max_distance) {
  assert(blocks >= 0 && blocks <= lrm.blocks);
  view->lrm = &lrm;
  view->piece_end = piece_end;
  view->max_distance = max_distance;
  // A level-7 node covers 128 blocks. For 300 blocks: level-7 nodes 0 and 1, then for 44 = 32 + 8
  // + 4 nodes 8 (level 5), 36 (level 3) and 74 (level 2), covering blocks 0..299.
  const int64_t top = blocks >> 7;
  // At most seven low bits add nodes, so top + kLrmLevels entries are enough.
  view->nodes = HeapArray<const LrmNode*>::Uninitialized(size_t(top) + kLrmLevels);
  if (!view->nodes) return false;
  int n = 0;
  if (top > 0) {
    // Whole level-7 nodes below the part the low bits cover.
    assert(lrm.levels == kLrmLevels);
    for (int64_t j = 0; j < top; ++j) view->nodes[size_t(n++)] = &lrm.nodes[7][size_t(j)];
  }
  for (int f = 6; f >= 0; --f) {
    if ((blocks >> f) & 1) view->nodes[size_t(n++)] = &lrm.nodes[f][size_t((blocks >> f) - 1)];
  }
  view->node_count = n;
  view->fresh = true;
  view->cursor = nullptr;
  return true;
}

void RestartLrmView(LrmView* view, const uint8_t* q) {
  view->cursor = q;
  view->fresh = true;
}

namespace {

// The search proper at t: the longest match over the view's nodes.
void SearchNodes(const LrmView& view, const uint8_t* t, uint32_t* len_out, uint32_t* dist_out) {
  uint32_t best_len = 0, best_dist = 0;
  const uint32_t h = LrmHash(t);
  const uint64_t here = Load64(t);
  const uint8_t* window = view.lrm->window;
  for (int k = 0; k < view.node_count; ++k) {
    const LrmNode& node = *view.nodes[size_t(k)];
    const uint32_t top = h >> (32 - kLrmLookupBits);
    const LrmPair* first = node.pairs.data() + node.lookup[top];
    const LrmPair* last = node.pairs.data() + node.lookup[top + 1];
    // Binary search inside the top-bits range for the first pair of the full hash.
    const LrmPair* it = std::lower_bound(first, last, h, [](const LrmPair& p, uint32_t v) { return p.hash < v; });
    uint32_t node_len = 0, node_dist = 0;
    for (; it != last && it->hash == h; ++it) {
      const uint8_t* src = window + it->pos;
      const int64_t d = t - src;
      // Skips pairs at or after t and those beyond max_distance.
      if (d <= 0 || d > int64_t(view.max_distance)) continue;
      if (Load64(src) != here) continue;
      const uint32_t len = kLrmHashLength + MatchLength(t + kLrmHashLength, view.piece_end, uint32_t(d));
      if (len >= node_len && (node_dist == 0 || uint32_t(d) < node_dist)) {
        node_len = len;
        node_dist = uint32_t(d);
        if (node_len >= kLrmEarlyStop) break;
      }
    }
    if (node_len > best_len || (node_len == best_len && node_len > 0 && node_dist < best_dist)) {
      best_len = node_len;
      best_dist = node_dist;
    }
  }
  *len_out = best_len;
  *dist_out = best_dist;
}

// Computes the answer at t into its ring slot and extends it backwards to
// the positions from `low` on.
void ComputeAhead(LrmView* view, const uint8_t* t, const uint8_t* low) {
  uint32_t len = 0, dist = 0;
  if (view->prev_len > kLrmEarlyStop) {
    // The previous position's answer still covers 256 bytes past t.
    len = view->prev_len - 1;
    dist = view->prev_dist;
  } else if (view->piece_end - t >= kLrmHashLength) {
    SearchNodes(*view, t, &len, &dist);
  }
  view->prev_len = len;
  view->prev_dist = dist;
  // Positions 32 bytes apart share a slot, so this overwrites the answer for t - 32, which has
  // already been read.
  const size_t slot = size_t(uintptr_t(t) & (kLrmAhead - 1));
  view->ring_len[slot] = len;
  view->ring_dist[slot] = dist;
  if (len == 0) return;
  assert(dist != 0 && "offset != 0");
  const uint8_t* window = view->lrm->window;
  for (int i = 1; i < kLrmAhead; ++i) {
    const uint8_t* s = t - i;
    // low is the oldest position not yet read: going lower would reach slots that now belong to
    // positions 32 bytes ahead.
    if (s < low || s - dist < window || *s != *(s - dist)) break;
    const size_t k = size_t(uintptr_t(s) & (kLrmAhead - 1));
    // A match at t that also matches i bytes earlier is i bytes longer there; the slot is changed
    // only when that beats what it holds.
    if (len + uint32_t(i) > view->ring_len[k]) {
      view->ring_len[k] = len + uint32_t(i);
      view->ring_dist[k] = dist;
    }
  }
}

}  // namespace

uint32_t QueryLrm(LrmView* view, const uint8_t* q, uint32_t* distance) {
  if (view->fresh) {
    view->cursor = q;
    view->fresh = false;
    view->prev_len = 0;
    view->prev_dist = 0;
    // Fills q .. q + 31, each extended backwards no further than q.
    for (int i = 0; i < kLrmAhead; ++i) ComputeAhead(view, q + i, q);
  }
  assert(q == view->cursor && "src_ptr == lrm->src_ptr_cur");
  const size_t slot = size_t(uintptr_t(q) & (kLrmAhead - 1));
  const uint32_t len = view->ring_len[slot];
  *distance = view->ring_dist[slot];
  // Must follow the read of q's slot, since q + 32 reuses it; low q + 1 keeps the extension off
  // that slot.
  ComputeAhead(view, q + kLrmAhead, q + 1);
  view->cursor = q + 1;
  return len;
}

}  // namespace tess
