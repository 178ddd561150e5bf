// The index payload: the unpacked contents of "_.index.bin". All integers
// are little-endian and records are packed:
//
//   u32 bundle count, then per bundle:
//       u32 name length, name (UTF-8, no terminator), u32 uncompressed_size
//   u32 file count, then per file (20 bytes):
//       u64 path_hash, u32 bundle_index, u32 offset, u32 size
//   remainder: every byte after the last file record, carried through as is
//
// A file's `bundle_index` is a position in the bundle list, so bundles are
// only ever appended. Nothing here checks that indices, offsets and sizes
// fit their bundles, or that hashes are unique.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessary {

struct BundleRecord {
  std::string name;  // the bundle's file is name + ".bundle.bin"
  uint32_t uncompressed_size = 0;
  bool operator==(const BundleRecord&) const = default;
};

struct FileRecord {
  uint64_t path_hash = 0;
  uint32_t bundle_index = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  bool operator==(const FileRecord&) const = default;
};

struct IndexPayload {
  std::vector<BundleRecord> bundles;
  std::vector<FileRecord> files;
  std::vector<uint8_t> remainder;
  bool operator==(const IndexPayload&) const = default;
};

inline constexpr size_t kFileRecordSize = 20;

// Fails with "failed to fill whole buffer" when the payload ends inside a
// field, and with the UTF-8 error text when a bundle name is not UTF-8
// ("invalid utf-8 sequence of N bytes from index I", "incomplete utf-8 byte
// sequence from index I", I counted inside the name).
Result<IndexPayload> parse_index(std::span<const uint8_t> payload);

// The payload bytes; parse_index of them gives the same records back, and
// serialize_index(parse_index(p)) == p.
std::vector<uint8_t> serialize_index(const IndexPayload& index);

}  // namespace tessary
