/*
 * Implements the lock-free claim set as a 16-way trie of atomic slots. claim descends from the
 * root, using 4 more bits of the mixed offset per level. It installs its tagged offset in an empty
 * slot, returns false on finding that same tag, or enters a deeper node, first splitting an
 * occupied slot into a new node. The destructor frees the nodes recursively.
 */
#include "ggpk/record_claims.h"

#include <cassert>

namespace tessary {
namespace {

// A bijection on 64-bit values that spreads neighbouring offsets apart.
uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

constexpr uint64_t kEmpty = 0;
// A claimed offset is stored as offset * 2 + 1, so it is odd; a node pointer is even because Node
// is aligned to 8 bytes.
bool holds_offset(uint64_t slot) { return (slot & 1) != 0; }

}  // namespace

RecordClaims::RecordClaims() : root_(new Node{}) {}

RecordClaims::~RecordClaims() { free_node(root_); }

void RecordClaims::free_node(Node* node) {
  for (auto& slot : node->slots) {
    const uint64_t v = slot.load(std::memory_order_relaxed);
    if (v != kEmpty && !holds_offset(v)) free_node(reinterpret_cast<Node*>(v));
  }
  delete node;
}

bool RecordClaims::claim(uint64_t offset) {
  assert(offset < (uint64_t(1) << 63));
  const uint64_t mine = offset * 2 + 1;
  const uint64_t hash = mix(offset);
  Node* node = root_;
  for (unsigned shift = 0;;) {
    std::atomic<uint64_t>& slot = node->slots[(hash >> shift) & 15];
    uint64_t v = slot.load(std::memory_order_acquire);
    if (v == kEmpty) {
      if (slot.compare_exchange_strong(v, mine, std::memory_order_acq_rel)) return true;
      continue;  // someone filled the slot first: look again
    }
    if (v == mine) return false;
    if (holds_offset(v)) {
      // Another offset sits here: push it one level down into a new node.
      assert(shift + 4 < 64 && "distinct offsets have distinct mixes");
      Node* deeper = new Node{};
      deeper->slots[(mix(v >> 1) >> (shift + 4)) & 15].store(v, std::memory_order_relaxed);
      // A failed swap means another thread already put a node here, so this node is dropped and
      // the slot is read again.
      if (!slot.compare_exchange_strong(v, reinterpret_cast<uint64_t>(deeper), std::memory_order_acq_rel)) {
        delete deeper;
        continue;
      }
      v = reinterpret_cast<uint64_t>(deeper);
    }
    node = reinterpret_cast<Node*>(v);
    shift += 4;
  }
}

}  // namespace tessary
