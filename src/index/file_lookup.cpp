#include "index/file_lookup.h"

namespace tessary {

FileLookup FileLookup::build(std::span<const FileRecord> files) {
  FileLookup lookup;
  lookup.positions_.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) lookup.insert(files[i].path_hash, i);
  return lookup;
}

std::optional<size_t> FileLookup::find(uint64_t path_hash) const {
  auto it = positions_.find(path_hash);
  if (it == positions_.end()) return std::nullopt;
  return it->second;
}

void FileLookup::insert(uint64_t path_hash, size_t position) {
  positions_.insert_or_assign(path_hash, position);
}

}  // namespace tessary
