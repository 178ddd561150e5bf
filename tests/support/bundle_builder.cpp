/*
 * Serialises a bundle as a head of little-endian fields, one 32-bit size per chunk, the chunk
 * bytes and any trailing bytes. UncompressedBundle cuts a payload into 0x40000-byte pieces, each
 * wrapped by UncompressedStream.
 */
#include "support/bundle_builder.h"

#include <algorithm>

#include "support/stream_builder.h"

namespace tess_test {

namespace {
void PutLE32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutLE64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

Bytes BuildBundle(const BundleSpec& spec) {
  uint64_t total = 0;
  for (const Bytes& c : spec.chunks) total += c.size();
  uint32_t count = spec.chunk_count.value_or(uint32_t(spec.chunks.size()));
  Bytes out;
  // The 32-bit copies keep only the low bits of each size; the full values follow in the 64-bit
  // fields.
  PutLE32(out, uint32_t(spec.uncompressed_size));
  PutLE32(out, uint32_t(total));
  // count comes from chunk_count when it is set, so an override changes this field as well as the
  // count field.
  PutLE32(out, 48 + 4 * count);
  PutLE32(out, spec.codec);
  PutLE32(out, 1);
  PutLE64(out, spec.uncompressed_size);
  PutLE64(out, total);
  PutLE32(out, count);
  PutLE32(out, spec.granularity);
  for (int i = 0; i < 4; ++i) PutLE32(out, 0);
  // One size entry per actual chunk, whatever chunk_count says.
  for (const Bytes& c : spec.chunks) PutLE32(out, uint32_t(c.size()));
  for (const Bytes& c : spec.chunks) out.insert(out.end(), c.begin(), c.end());
  out.insert(out.end(), spec.trailing.begin(), spec.trailing.end());
  return out;
}

Bytes UncompressedBundle(const Bytes& payload) {
  BundleSpec spec;
  spec.uncompressed_size = payload.size();
  // Example: 0x50000 bytes give chunks of 0x40000 and 0x10000. An empty payload gives no chunks
  // and a count of 0.
  for (size_t pos = 0; pos < payload.size(); pos += 0x40000) {
    size_t n = std::min<size_t>(0x40000, payload.size() - pos);
    spec.chunks.push_back(UncompressedStream(Bytes(payload.begin() + pos, payload.begin() + pos + n)));
  }
  return BuildBundle(spec);
}

}  // namespace tess_test
