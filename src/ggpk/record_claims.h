// The set of records the walk has reached, shared by every thread of the
// walk without locks.
//
// A real archive lists every record exactly once, so the walk claims each
// record's offset when it reaches it; a second claim of the same offset means
// the archive lists a record as its own descendant or under two parents. Left
// alone, such an archive makes the walk endless (a cycle) or exponential
// (shared children under directories with empty names, which prefix pruning
// never stops). With the claims every record is visited at most once.
//
// The set is an insert-only hash trie: 16 slots per node, indexed by 4 bits
// of a bijective mix of the offset at a time. A slot is empty (0), holds one
// claimed offset (offset * 2 + 1) or points to a deeper node. Inserting into
// an empty slot, or replacing a one-offset slot by a node that holds it, is a
// single compare-and-swap; nodes are never removed until the set goes away.
// Distinct offsets have distinct 64-bit mixes, so they part within 16 levels.
#pragma once

#include <atomic>
#include <cstdint>

namespace tessary {

class RecordClaims {
 public:
  RecordClaims();
  ~RecordClaims();
  RecordClaims(const RecordClaims&) = delete;
  RecordClaims& operator=(const RecordClaims&) = delete;

  // True the first time an offset is claimed, false every later time.
  // Offsets must be below 2^63 (they lie inside a mapping).
  bool claim(uint64_t offset);

 private:
  struct Node {
    std::atomic<uint64_t> slots[16];
  };
  static void free_node(Node* node);

  Node* root_;
};

}  // namespace tessary
