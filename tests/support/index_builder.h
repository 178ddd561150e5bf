// Builds index payloads for tests and benchmarks: field by field with
// nothing checked (counts may disagree with the records that follow, names
// need not be UTF-8), from a whole IndexPayload, or as a synthetic index of
// any size.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "index/index_payload.h"

namespace tess_test {

using Bytes = std::vector<uint8_t>;

class IndexBuilder {
 public:
  IndexBuilder& Count(uint32_t n) { return U32(n); }  // a bundle or file count
  // Name length, name bytes and uncompressed size.
  IndexBuilder& Bundle(std::string_view name, uint32_t uncompressed_size);
  // The 20-byte file record.
  IndexBuilder& File(uint64_t path_hash, uint32_t bundle_index, uint32_t offset, uint32_t size);
  IndexBuilder& File(const tessary::FileRecord& f) { return File(f.path_hash, f.bundle_index, f.offset, f.size); }
  IndexBuilder& U32(uint32_t v);
  IndexBuilder& U64(uint64_t v);
  IndexBuilder& Raw(const Bytes& bytes);

  const Bytes& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

// The payload bytes of an index, written field by field with IndexBuilder
// (independently of serialize_index).
Bytes IndexBytes(const tessary::IndexPayload& index);

// A deterministic index of the given size: bundles named like
// "Data/Folder017/Bundle_00042" with assorted sizes, file records with
// pseudo-random hashes spread over all bundles (offsets and sizes that fit
// them), and a remainder of pseudo-random bytes.
struct SyntheticIndexSpec {
  size_t bundles = 16;
  size_t files = 256;
  size_t remainder_bytes = 64;
  uint64_t seed = 1;
};
tessary::IndexPayload SyntheticIndex(const SyntheticIndexSpec& spec);

}  // namespace tess_test
