// The map from `path_hash` to a file record's position in an index's file
// list. It is built from one IndexPayload and kept in step with it by the
// caller; it does not own the records.
//
// An index holds around a million records, so the map is one flat array
// with linear probing rather than a node per entry: building it is one pass
// of scattered writes, and a lookup touches one or two cache lines. The
// array is kept at most half full; a slot's position field is stored plus
// one, so that 0 marks an empty slot and every 64-bit hash (0 included) is
// a valid key. Path hashes are already uniform, but a key is still spread
// by a multiplication before it picks its home slot, so that small or
// patterned keys do not cluster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index/index_payload.h"

namespace tessary {

class FileLookup {
 public:
  // Every record's hash with its position, inserted in list order, so that
  // of several records with one hash the last one is found.
  static FileLookup build(std::span<const FileRecord> files);

  std::optional<size_t> find(uint64_t path_hash) const;

  // Adds the entry, or points an existing one at the new position.
  void insert(uint64_t path_hash, size_t position);

  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t path_hash;
    size_t position_plus_one;  // 0: empty
  };

  // The slot that holds the hash, or the empty slot where it belongs.
  size_t probe(uint64_t path_hash) const;
  // Makes room for `entries` entries at most half full.
  void reserve(size_t entries);

  std::vector<Slot> slots_;
  int shift_ = 64;  // home slot: the top log2(slots) bits of the spread key
  size_t count_ = 0;
};

}  // namespace tessary
