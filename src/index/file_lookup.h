// The map from `path_hash` to a file record's position in an index's file
// list. It is built from one IndexPayload and kept in step with it by the
// caller; it does not own the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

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

 private:
  std::unordered_map<uint64_t, size_t> positions_;
};

}  // namespace tessary
