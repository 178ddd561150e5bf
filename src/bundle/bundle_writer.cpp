#include "bundle/bundle_writer.h"

#include <algorithm>
#include <memory>
#include <string>

#include "bundle/bundle_header.h"
#include "tessary/codec.h"

namespace tessary {
namespace {

// The compressor needs room for the source plus its working margin.
constexpr size_t kCompressMargin = 0x10000;
constexpr int32_t kWriterCodec = 9;  // Kestrel
constexpr int32_t kWriterLevel = 4;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Compresses the chunk into dst, which is grown (zero-filled) to the
// capacity the compressor demands and may be reused from chunk to chunk;
// returns the stream's length.
Result<size_t> compress_chunk_into(std::span<const uint8_t> chunk, int32_t codec, int32_t level,
                                   std::vector<uint8_t>& dst) {
  if (chunk.empty()) return size_t(0);
  const size_t capacity = chunk.size() + kCompressMargin;
  if (dst.size() < capacity) dst.resize(capacity);
  int32_t r = Tess_Compress(codec, chunk.data(), int32_t(chunk.size()), dst.data(), int32_t(capacity), level);
  if (r < 0) {
    return Failure{"Tess_Compress failed: code=" + std::to_string(r) + " codec=" + std::to_string(codec) +
                   " level=" + std::to_string(level) + " input_len=" + std::to_string(chunk.size())};
  }
  return std::min(size_t(r), capacity);
}

}  // namespace

Result<std::vector<uint8_t>> compress_chunk(std::span<const uint8_t> chunk, int32_t codec, int32_t level) {
  std::vector<uint8_t> dst;
  Result<size_t> n = compress_chunk_into(chunk, codec, level, dst);
  if (!n) return std::move(n).failure();
  dst.resize(*n);
  return dst;
}

Result<std::vector<uint8_t>> write_bundle(std::span<const uint8_t> payload) {
  const uint64_t len = payload.size();
  if (len > kMaxBundlePayload) {
    return Failure{"payload of " + std::to_string(len) + " bytes is too large for a bundle (limit " +
                   std::to_string(kMaxBundlePayload) + " bytes)"};
  }
  const size_t n = size_t((len + kBundleChunkSize - 1) / kBundleChunkSize);

  // The chunks go straight behind the head and the size table. A chunk's
  // stream is at most max(chunk + 4, 6) bytes, so reserving that much keeps
  // the output in one allocation.
  const size_t table_end = kBundleChunkTableOffset + 4 * n;
  std::vector<uint8_t> out;
  out.reserve(table_end + len + 6 * n);
  out.resize(table_end);
  // One destination for every chunk: the compressor's working room is
  // allocated once, not per chunk.
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < n; ++i) {
    size_t begin = i * kBundleChunkSize;
    size_t end = std::min<size_t>(begin + kBundleChunkSize, len);
    Result<size_t> compressed =
        compress_chunk_into(payload.subspan(begin, end - begin), kWriterCodec, kWriterLevel, stream);
    if (!compressed) return std::move(compressed).failure();
    put32(out.data() + kBundleChunkTableOffset + 4 * i, uint32_t(*compressed));
    out.insert(out.end(), stream.begin(), stream.begin() + ptrdiff_t(*compressed));
  }
  const uint64_t total = out.size() - table_end;

  uint8_t* p = out.data();
  put32(p + 0, uint32_t(len));
  put32(p + 4, uint32_t(total));
  put32(p + 8, uint32_t(48 + 4 * n));
  put32(p + 12, uint32_t(kWriterCodec));
  put32(p + 16, 1);
  put64(p + 20, len);
  put64(p + 28, total);
  put32(p + 36, uint32_t(n));
  put32(p + 40, kBundleChunkSize);
  // 44..59: reserved, zero.
  return out;
}

}  // namespace tessary
