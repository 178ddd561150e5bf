#include "bundle/bundle_reader.h"

#include <cstring>
#include <new>
#include <string>

#include "bundle/bundle_header.h"
#include "codec/decompress_stream.h"

namespace tessary {
namespace {

uint32_t read_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint64_t read_u64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::string chunk_name(uint64_t i, uint64_t count) {
  return "chunk " + std::to_string(i + 1) + " of " + std::to_string(count);
}

Failure truncated_head(size_t size) {
  return Failure{"bundle is truncated: " + std::to_string(size) + " bytes, shorter than its " +
                 std::to_string(kBundleHeadSize) + "-byte head"};
}

// Decodes every chunk and appends the results to `out`. Every chunk's range
// and output size is checked before anything is produced, so that the
// payload is allocated once, at the size the chunks produce: never more than
// chunk_count * chunk_granularity, whatever the head declares.
Status decode_chunks(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  if (data.size() < kBundleHeadSize) return truncated_head(data.size());
  const uint8_t* head = data.data();
  const uint64_t uncompressed_size = read_u64(head + 20);
  const uint64_t chunk_count = read_u32(head + 36);
  const uint64_t granularity = read_u32(head + 40);

  const uint64_t table_end = kBundleChunkTableOffset + 4 * chunk_count;
  if (table_end > data.size()) {
    return Failure{"bundle is truncated: its chunk size table of " + std::to_string(chunk_count) +
                   " entries runs past the end of the file"};
  }

  // Chunk i produces min(chunk_granularity, remaining) bytes; remaining
  // starts at uncompressed_size and drops by chunk_granularity after each
  // chunk while it is larger than that.
  uint64_t total = 0;
  {
    uint64_t position = table_end;
    uint64_t remaining = uncompressed_size;
    for (uint64_t i = 0; i < chunk_count; ++i) {
      uint64_t size = read_u32(head + kBundleChunkTableOffset + 4 * i);
      if (size > data.size() - position) {
        return Failure{"bundle is truncated: " + chunk_name(i, chunk_count) + " runs past the end of the file"};
      }
      uint64_t n = remaining < granularity ? remaining : granularity;
      if (n > uint64_t(INT32_MAX)) {
        return Failure{chunk_name(i, chunk_count) + " declares " + std::to_string(n) +
                       " bytes, more than a chunk can hold"};
      }
      // The densest stream form, a block header and a fill quantum, takes 6
      // bytes per 256 KiB block; a chunk promising more than its bytes can
      // encode is rejected before anything is allocated for it.
      if (n > (size / 6 + 1) * uint64_t(kBundleChunkSize)) {
        return Failure{chunk_name(i, chunk_count) + " declares " + std::to_string(n) + " bytes, more than its " +
                       std::to_string(size) + " compressed bytes can hold"};
      }
      total += n;
      if (remaining > granularity) remaining -= granularity;
      position += size;
    }
  }

  const size_t base = out.size();
  try {
    // Chunks decode straight into the payload, with slack behind the last.
    out.resize(base + total + kBundleChunkSlack);
  } catch (const std::exception&) {
    return Failure{"bundle payload of " + std::to_string(total) + " bytes cannot be allocated"};
  }

  uint64_t position = table_end;
  uint64_t remaining = uncompressed_size;
  size_t written = base;
  for (uint64_t i = 0; i < chunk_count; ++i) {
    uint32_t size = read_u32(head + kBundleChunkTableOffset + 4 * i);
    size_t n = size_t(remaining < granularity ? remaining : granularity);
    // The 64 bytes behind a chunk's output are slack for the decoder: they
    // belong to the next chunk (not decoded yet) or to the trailing slack.
    int32_t r =
        tess::DecompressStream(data.data() + position, int32_t(size), out.data() + written, n, n + kBundleChunkSlack);
    if (r < 0 || size_t(r) != n) {
      out.resize(base);
      return Failure{chunk_name(i, chunk_count) + " failed to decompress"};
    }
    written += n;
    if (remaining > granularity) remaining -= granularity;
    position += size;
  }
  out.resize(written);
  return Ok();
}

}  // namespace

Result<uint64_t> read_bundle_into(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  if (data.size() < kBundleHeadSize) return truncated_head(data.size());
  const uint64_t uncompressed_size = read_u64(data.data() + 20);
  if (out.capacity() < uncompressed_size) return uncompressed_size;
  Status decoded = decode_chunks(data, out);
  if (!decoded) return std::move(decoded).failure();
  return uint64_t(0);
}

Result<std::vector<uint8_t>> decompress_bundle(std::span<const uint8_t> data) {
  if (data.size() < kBundleHeadSize) return truncated_head(data.size());
  // A bundle that declares no payload yields nothing, whatever its chunks.
  if (read_u64(data.data() + 20) == 0) return std::vector<uint8_t>();
  std::vector<uint8_t> payload;
  Status decoded = decode_chunks(data, payload);
  if (!decoded) return std::move(decoded).failure();
  return payload;
}

}  // namespace tessary
