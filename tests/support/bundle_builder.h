// Builds bundle files from ready-made compressed chunks, with every head
// field under the test's control.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tess_test {

using Bytes = std::vector<uint8_t>;

struct BundleSpec {
  std::vector<Bytes> chunks;       // compressed chunk streams, in order
  uint64_t uncompressed_size = 0;  // the 64-bit payload size at offset 20
  uint32_t granularity = 0x40000;  // chunk_granularity
  uint32_t codec = 9;
  std::optional<uint32_t> chunk_count;  // overrides chunks.size() in the head
  Bytes trailing;                       // bytes after the last chunk
};

Bytes BuildBundle(const BundleSpec& spec);

// A well-formed bundle of `payload` whose chunks are uncompressed blocks.
Bytes UncompressedBundle(const Bytes& payload);

}  // namespace tess_test
