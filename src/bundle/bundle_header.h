// The bundle file head: 60 little-endian bytes, then one 32-bit compressed
// size per chunk, then the compressed chunks back to back.
//
//   0  u32 uncompressed_size (low word)     28 u64 total_compressed_size
//   4  u32 total_compressed_size            36 u32 chunk_count
//   8  u32 head_size = 48 + 4 * chunks      40 u32 chunk_granularity
//  12  u32 codec                            44 16 reserved zero bytes
//  16  u32 (1)                              60 u32 chunk sizes[chunk_count]
//  20  u64 uncompressed_size
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessary {

struct BundleHeader {
  uint64_t uncompressed_size = 0;
  uint64_t total_compressed_size = 0;
  uint32_t head_size = 0;
  uint32_t codec = 0;
  uint32_t unknown = 0;
  uint32_t chunk_count = 0;
  uint32_t chunk_granularity = 0;
};

constexpr size_t kBundleHeadSize = 60;
constexpr size_t kBundleChunkTableOffset = 60;
// The writer's chunk size and the one every well-formed bundle of this game uses.
constexpr uint32_t kBundleChunkSize = 0x40000;
// Writable slack the reader leaves behind each chunk's output for the
// decoders' block copies.
constexpr size_t kBundleChunkSlack = 64;

}  // namespace tessary
