#include "codec/encode/match/trie_match_finder.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "codec/common/heap_array.h"
#include "codec/common/mem.h"

namespace tess {
namespace {

constexpr uint32_t kLeafTag = 0x80000000u;
constexpr int kRootBits = 24;
constexpr int kPageBits = 12;
constexpr uint32_t kRootPrefetchAhead = 8;

// The 2^24-entry root table in pages of 2^12 entries, each allocated zeroed
// on first use.
class RootTable {
 public:
  RootTable() = default;
  RootTable(const RootTable&) = delete;
  RootTable& operator=(const RootTable&) = delete;
  ~RootTable() {
    if (!pages_) return;
    for (size_t i = 0; i < kPages; ++i) std::free(pages_[i]);
  }
  bool Init() {
    pages_ = HeapArray<uint32_t*>(kPages);
    return bool(pages_);
  }
  // The entry of key, or null when memory runs out.
  uint32_t* Slot(uint32_t key) {
    uint32_t*& page = pages_[key >> kPageBits];
    if (!page) {
      page = static_cast<uint32_t*>(std::calloc(size_t(1) << kPageBits, sizeof(uint32_t)));
      if (!page) return nullptr;
    }
    return page + (key & ((1u << kPageBits) - 1));
  }
  // Asks for the entry of key to be brought into cache, when its page exists.
  void Prefetch(uint32_t key) const {
    const uint32_t* page = pages_[key >> kPageBits];
    if (page) __builtin_prefetch(page + (key & ((1u << kPageBits) - 1)));
  }

 private:
  static constexpr size_t kPages = size_t(1) << (kRootBits - kPageBits);
  HeapArray<uint32_t*> pages_;
};

struct Branch {
  uint32_t occ;     // the latest position known to start with this node's path
  uint32_t depth;   // the path's length
  uint32_t parent;  // 0 under the root table
  uint32_t slink;   // the branch node of this path without its first byte (0: not known)
};

// A child link: key = (branch id << 8) | next byte, 0 when the slot is free.
struct Edge {
  uint32_t key;
  uint32_t child;
};

// The number of equal leading bytes of a and b, at most n.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint32_t k = 0;
  while (n - k >= 8) {
    const uint64_t diff = Load64(a + k) ^ Load64(b + k);
    if (diff) return k + uint32_t(__builtin_ctzll(diff) >> 3);
    k += 8;
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

// The branch nodes and child links are reached at random, a few times per
// position: where the system offers large pages, their tables ask for them,
// which spares most address-translation misses. Null when memory runs out.
void* AllocateTable(size_t bytes, bool zeroed) {
#if defined(__linux__)
  constexpr size_t kLargePage = size_t(2) << 20;
  if (bytes >= kLargePage) {
    void* p = std::aligned_alloc(kLargePage, (bytes + kLargePage - 1) / kLargePage * kLargePage);
    if (!p) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);
    if (zeroed) std::memset(p, 0, bytes);
    return p;
  }
#endif
  return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}

class Trie {
 public:
  explicit Trie(int32_t len) : len_(len) {}

  bool Init() {
    branches_.reset(static_cast<Branch*>(AllocateTable((size_t(len_) + 1) * sizeof(Branch), false)));
    // Every position adds at most one branch node and one leaf, so fewer
    // than 2 x len links: the table stays at most half full.
    size_t slots = 1024;
    while (slots < 4 * size_t(len_)) slots *= 2;
    edges_.reset(static_cast<Edge*>(AllocateTable(slots * sizeof(Edge), true)));
    edge_mask_ = uint32_t(slots - 1);
    edge_shift_ = 32 - __builtin_ctzll(slots);
    next_branch_ = 1;
    return branches_ && edges_ && root_.Init();
  }

  static uint32_t RootKey(const uint8_t* q) { return uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2]; }
  uint32_t* RootSlot(const uint8_t* q) { return root_.Slot(RootKey(q)); }
  void PrefetchRoot(const uint8_t* q) const { root_.Prefetch(RootKey(q)); }

  static bool IsLeaf(uint32_t id) { return (id & kLeafTag) != 0; }
  static uint32_t Leaf(uint32_t pos) { return pos | kLeafTag; }
  uint32_t Occ(uint32_t id) const { return IsLeaf(id) ? id & ~kLeafTag : branches_.get()[id].occ; }
  uint32_t Depth(uint32_t id) const {
    return IsLeaf(id) ? uint32_t(len_) - (id & ~kLeafTag) : branches_.get()[id].depth;
  }
  Branch& At(uint32_t id) { return branches_.get()[id]; }

  // The link to branch node's child whose path continues with b; a link of
  // 0 when there is none, which the caller may fill.
  uint32_t* Child(uint32_t node, uint8_t b) {
    const uint32_t key = node << 8 | b;
    uint32_t i = (key * 0x9E3779B1u) >> edge_shift_;
    Edge* const edges = edges_.get();
    while (edges[i].key != 0 && edges[i].key != key) i = (i + 1) & edge_mask_;
    edges[i].key = key;
    return &edges[i].child;
  }

  uint32_t NewBranch(uint32_t occ, uint32_t depth, uint32_t parent) {
    const uint32_t id = next_branch_++;
    assert(id <= uint32_t(len_));
    branches_.get()[id] = Branch{occ, depth, parent, 0};
    return id;
  }

 private:
  int32_t len_;
  std::unique_ptr<Branch, FreeDeleter> branches_;
  std::unique_ptr<Edge, FreeDeleter> edges_;
  uint32_t edge_mask_ = 0;
  int edge_shift_ = 32;
  uint32_t next_branch_ = 1;
  RootTable root_;
};

}  // namespace

bool TrieMatchFinder(const uint8_t* data, int32_t len, MatchTable* table, int max_per_position, int32_t preload,
                     LrmView* lrm) {
  assert(preload >= 0 && preload <= len);
  assert(max_per_position >= 1 && max_per_position <= kMatchPairsPerPosition);
  if (len - 5 < 0) return true;
  // Links key branch nodes by 24 bits.
  if (len >= (1 << 24)) return false;
  Trie trie(len);
  if (!trie.Init()) return false;
  if (lrm) RestartLrmView(lrm, data + preload);

  uint32_t known = 0;       // bytes of e certain to be a path in the trie
  uint32_t prev_start = 0;  // the node of depth known + 1 on the previous position's path (0: none)
  MatchPair list[kMatchPairsPerPosition];

  for (uint32_t e = 0; e + 5 <= uint32_t(len); ++e) {
    const uint8_t* q = data + e;
    const bool listed = e >= uint32_t(preload);
    // Root entries are reached at random: ask for a later one early.
    if (e + kRootPrefetchAhead + 5 <= uint32_t(len)) trie.PrefetchRoot(q + kRootPrefetchAhead);
    uint32_t lrm_len = 0, lrm_dist = 0;
    if (listed && lrm) lrm_len = QueryLrm(lrm, q, &lrm_dist);

    uint32_t* link = trie.RootSlot(q);
    if (!link) return false;
    if (*link == 0) {
      *link = Trie::Leaf(e);
      known = 0;
      prev_start = 0;
      if (listed && lrm_len > 0) {
        list[0] = {lrm_len, lrm_dist};
        if (!StoreMatchList(table, int32_t(e - preload), list, 1)) return false;
      }
      continue;
    }

    // Where the descent begins: the root entry, or a branch node on e's
    // path no deeper than known, reached through suffix links (the previous
    // start node's own, else its parent's).
    const uint32_t remaining = uint32_t(len) - e;
    uint32_t node = *link;
    uint32_t parent = 0;  // the node above `node` (0: under the root table)
    uint32_t k = 3;
    uint32_t slink_of = 0;  // prev_start, while its suffix link is still to be found
    if (prev_start) {
      uint32_t jump = trie.At(prev_start).slink;
      if (!jump) {
        slink_of = prev_start;
        const uint32_t up = trie.At(prev_start).parent;
        if (up) jump = trie.At(up).slink;
      }
      if (jump) {
        node = jump;
        parent = trie.At(jump).parent;
        k = trie.At(jump).depth;
        link = nullptr;  // never split: its whole path matches
      }
    }

    uint32_t l0 = 0, d0 = 0;
    uint32_t start = 0;  // the first node of the walk (0: start at `parent`)
    bool at_end = false;
    for (;;) {
      const uint32_t depth = trie.Depth(node);
      const uint32_t occ = trie.Occ(node);
      const uint32_t lim = std::min(depth, remaining);
      if (k < lim) {
        if (known >= lim) {
          k = lim;
        } else {
          const uint32_t from = std::max(k, known);
          k = from + CommonLength(q + from, data + occ + from, lim - from);
        }
      }
      if (k < lim) {
        // The bytes differ inside node's edge: a branch node at depth k
        // takes node's place and occurrence, with node and e's leaf below.
        assert(link);
        const uint32_t b = trie.NewBranch(occ, k, parent);
        if (!Trie::IsLeaf(node)) trie.At(node).parent = b;
        *link = b;
        *trie.Child(b, data[occ + k]) = node;
        *trie.Child(b, q[k]) = Trie::Leaf(e);
        if (slink_of && k == known) trie.At(slink_of).slink = b;
        l0 = k;
        d0 = e - occ;
        start = b;
        break;
      }
      if (slink_of && k == depth && depth == known) trie.At(slink_of).slink = node;
      if (k == remaining) {
        // The match runs to the end of the data.
        l0 = k;
        d0 = e - occ;
        at_end = true;
        start = k == depth ? node : 0;
        break;
      }
      // k == depth: node is a branch whose whole path matches.
      uint32_t* child = trie.Child(node, q[depth]);
      if (*child == 0) {
        *child = Trie::Leaf(e);
        l0 = depth;
        d0 = e - occ;
        start = node;
        break;
      }
      parent = node;
      link = child;
      node = *child;
    }

    // The list and the walk up from the node of depth l0.
    int n = 0;
    if (lrm_len > l0) list[n++] = {lrm_len, lrm_dist};
    list[n++] = {l0, d0};
    uint32_t last_d = d0;
    uint32_t v = start ? start : parent;
    for (int visited = 0; v && visited < kTrieWalkNodes; ++visited) {
      Branch& br = trie.At(v);
      if (n < max_per_position && br.depth > 2 && e - br.occ < last_d) {
        last_d = e - br.occ;
        list[n++] = {br.depth, last_d};
      }
      br.occ = e;
      v = br.parent;
    }
    if (listed && !StoreMatchList(table, int32_t(e - preload), list, std::min(n, max_per_position))) return false;

    if (at_end) {
      // Every later position holds the rest of this match.
      for (uint32_t t = std::max(e + 1, uint32_t(preload)); t + 5 <= uint32_t(len); ++t) {
        const MatchPair rest{uint32_t(len) - t, d0};
        if (!StoreMatchList(table, int32_t(t - preload), &rest, 1)) return false;
      }
      break;
    }
    prev_start = start;
    known = l0 - 1;
  }
  return true;
}

}  // namespace tess
