/*
 * Serializes index payloads as little-endian fields appended to one buffer through chained builder
 * calls, and generates deterministic synthetic payloads. IndexBytes writes a bundle count and
 * bundle records, then a file count and 20-byte file records, then the remainder bytes unchanged.
 * SyntheticIndex fills a payload from a seeded splitmix64 generator, so equal specs give equal
 * indexes.
 */
#include "support/index_builder.h"

#include <cstdio>
#include <string>

namespace tess_test {

IndexBuilder& IndexBuilder::Bundle(std::string_view name, uint32_t uncompressed_size) {
  U32(uint32_t(name.size()));
  bytes_.insert(bytes_.end(), name.begin(), name.end());
  return U32(uncompressed_size);
}

IndexBuilder& IndexBuilder::File(uint64_t path_hash, uint32_t bundle_index, uint32_t offset, uint32_t size) {
  return U64(path_hash).U32(bundle_index).U32(offset).U32(size);
}

IndexBuilder& IndexBuilder::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
  return *this;
}

IndexBuilder& IndexBuilder::U64(uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
  return *this;
}

IndexBuilder& IndexBuilder::Raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Bytes IndexBytes(const tessary::IndexPayload& index) {
  IndexBuilder b;
  b.Count(uint32_t(index.bundles.size()));
  for (const auto& bundle : index.bundles) b.Bundle(bundle.name, bundle.uncompressed_size);
  b.Count(uint32_t(index.files.size()));
  for (const auto& file : index.files) b.File(file);
  b.Raw(index.remainder);
  return b.bytes();
}

tessary::IndexPayload SyntheticIndex(const SyntheticIndexSpec& spec) {
  uint64_t x = spec.seed * 0x9E3779B97F4A7C15ull + 1;
  const auto next = [&x] {  // splitmix64
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };

  tessary::IndexPayload index;
  index.bundles.reserve(spec.bundles);
  for (size_t i = 0; i < spec.bundles; ++i) {
    char name[64];
    // Folder numbers wrap every 1000 bundles: bundle 1042 becomes "Data/Folder042/Bundle_01042".
    std::snprintf(name, sizeof name, "Data/Folder%03zu/Bundle_%05zu", i % 1000, i);
    // Sizes fall in [0x100000, 0x4100000).
    index.bundles.push_back({name, uint32_t(0x100000 + next() % 0x4000000)});
  }
  index.files.reserve(spec.files);
  for (size_t i = 0; i < spec.files; ++i) {
    tessary::FileRecord f;
    f.path_hash = next();
    // With no bundles, only path_hash is set and the other fields keep FileRecord's defaults.
    if (!index.bundles.empty()) {
      uint64_t r = next();
      f.bundle_index = uint32_t(r % index.bundles.size());
      uint32_t bundle_size = index.bundles[f.bundle_index].uncompressed_size;
      // One draw yields both the bundle (via modulo) and the size (its high 32 bits). Sizes stay
      // below 0x10000, under the smallest bundle size, so bundle_size - size + 1 is positive and
      // offset + size never passes the bundle's end.
      f.size = uint32_t((r >> 32) % 0x10000);
      f.offset = uint32_t(next() % (bundle_size - f.size + 1));
    }
    index.files.push_back(f);
  }
  index.remainder.resize(spec.remainder_bytes);
  for (uint8_t& byte : index.remainder) byte = uint8_t(next());
  return index;
}

}  // namespace tess_test
