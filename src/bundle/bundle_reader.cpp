#include "bundle/bundle_reader.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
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

// Where a bundle's chunks are and what they produce, from its head and size
// table. Every chunk's range and output size is checked before anything is
// produced, so that the payload is allocated once, at the size the chunks
// produce: never more than chunk_count * chunk_granularity, whatever the
// head declares.
struct ChunkLayout {
  uint64_t table_end = 0;  // where the first chunk starts
  uint64_t chunk_count = 0;
  uint64_t uncompressed_size = 0;
  uint64_t granularity = 0;
  uint64_t total = 0;  // payload bytes that all chunks produce
};

Result<ChunkLayout> read_layout(std::span<const uint8_t> data) {
  if (data.size() < kBundleHeadSize) return truncated_head(data.size());
  const uint8_t* head = data.data();
  ChunkLayout layout;
  layout.uncompressed_size = read_u64(head + 20);
  layout.chunk_count = read_u32(head + 36);
  layout.granularity = read_u32(head + 40);
  const uint64_t chunk_count = layout.chunk_count;
  const uint64_t granularity = layout.granularity;

  layout.table_end = kBundleChunkTableOffset + 4 * chunk_count;
  if (layout.table_end > data.size()) {
    return Failure{"bundle is truncated: its chunk size table of " + std::to_string(chunk_count) +
                   " entries runs past the end of the file"};
  }

  // Chunk i produces min(chunk_granularity, remaining) bytes; remaining
  // starts at uncompressed_size and drops by chunk_granularity after each
  // chunk while it is larger than that.
  uint64_t position = layout.table_end;
  uint64_t remaining = layout.uncompressed_size;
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
    layout.total += n;
    if (remaining > granularity) remaining -= granularity;
    position += size;
  }
  return layout;
}

// Where one chunk is and what it produces.
struct Chunk {
  uint64_t source = 0;  // offset in the file
  uint32_t size = 0;    // compressed bytes
  size_t offset = 0;    // offset in the payload
  size_t length = 0;    // payload bytes
};

// The chunks of a checked layout, one after another.
class ChunkWalk {
 public:
  ChunkWalk(std::span<const uint8_t> data, const ChunkLayout& layout)
      : data_(data), layout_(layout), position_(layout.table_end), remaining_(layout.uncompressed_size) {}

  bool done() const { return index_ == layout_.chunk_count; }
  // The next chunk; only while !done().
  Chunk next() {
    Chunk c;
    c.source = position_;
    c.size = read_u32(data_.data() + kBundleChunkTableOffset + 4 * index_);
    c.offset = written_;
    c.length = size_t(remaining_ < layout_.granularity ? remaining_ : layout_.granularity);
    written_ += c.length;
    if (remaining_ > layout_.granularity) remaining_ -= layout_.granularity;
    position_ += c.size;
    ++index_;
    return c;
  }

 private:
  std::span<const uint8_t> data_;
  const ChunkLayout& layout_;
  uint64_t index_ = 0;
  uint64_t position_;
  uint64_t remaining_;
  size_t written_ = 0;
};

// Decodes the chunks in parallel on the pool, chunk c into out[c.offset -
// base, + c.length); only the last of them may use the slack behind its
// output, when `slack_behind_last` (behind any other lies the next chunk,
// which may be decoding at the same time). `also`, when given, runs as one
// more item beside the chunks. Returns the index of the first chunk that
// fails, or SIZE_MAX; chunks after a failed one need not run, since their
// outcome cannot matter.
size_t decode_batch(std::span<const uint8_t> data, std::span<const Chunk> chunks, uint8_t* out, size_t base,
                    bool slack_behind_last, ThreadPool& pool, const std::function<void()>& also = nullptr) {
  std::atomic<size_t> first_failed{SIZE_MAX};
  const size_t extra = also ? 1 : 0;
  pool.map(chunks.size() + extra, [&](size_t item) {
    if (item < extra) {
      also();
      return 0;
    }
    const size_t k = item - extra;
    if (k > first_failed.load(std::memory_order_relaxed)) return 0;
    const Chunk& c = chunks[k];
    const bool last = k + 1 == chunks.size();
    const size_t room = c.length + (last && slack_behind_last ? kBundleChunkSlack : 0);
    int32_t r =
        tess::DecompressStream(data.data() + c.source, int32_t(c.size), out + (c.offset - base), c.length, room);
    if (r < 0 || size_t(r) != c.length) {
      size_t seen = first_failed.load(std::memory_order_relaxed);
      while (k < seen && !first_failed.compare_exchange_weak(seen, k, std::memory_order_relaxed)) {}
    }
    return 0;
  });
  return first_failed.load();
}

Failure chunk_failed(uint64_t index, uint64_t count) {
  return Failure{chunk_name(index, count) + " failed to decompress"};
}

// Chunks are decoded in batches of this many: the places of a batch's
// chunks are worked out first (each chunk starts where the one before it
// ends), then the batch is decoded on the pool.
constexpr uint64_t kChunkBatch = 1024;

// Decodes every chunk of the checked layout into out[0, layout.total), which
// must be followed by kBundleChunkSlack writable bytes. Chunks run in
// parallel on the pool, each straight into its own place; the outcome is
// that of decoding them one after another: on failure, the message names the
// first chunk that fails.
Status decode_chunks(std::span<const uint8_t> data, const ChunkLayout& layout, uint8_t* out, ThreadPool& pool) {
  std::vector<Chunk> batch;
  batch.reserve(size_t(std::min(layout.chunk_count, kChunkBatch)));
  ChunkWalk walk(data, layout);
  for (uint64_t first = 0; first < layout.chunk_count; first += kChunkBatch) {
    batch.clear();
    while (batch.size() < kChunkBatch && !walk.done()) batch.push_back(walk.next());
    const bool last_batch = walk.done();
    if (const size_t failed = decode_batch(data, batch, out, 0, last_batch, pool); failed != SIZE_MAX) {
      return chunk_failed(first + failed, layout.chunk_count);
    }
  }
  return Ok();
}

Failure cannot_allocate(uint64_t total) {
  return Failure{"bundle payload of " + std::to_string(total) + " bytes cannot be allocated"};
}

// Decodes every chunk and appends the results to `out`.
Status append_chunks(std::span<const uint8_t> data, std::vector<uint8_t>& out, ThreadPool& pool) {
  Result<ChunkLayout> layout = read_layout(data);
  if (!layout) return std::move(layout).failure();
  const size_t base = out.size();
  try {
    // Chunks decode straight into the payload, with slack behind the last.
    out.resize(base + layout->total + kBundleChunkSlack);
  } catch (const std::exception&) {
    return cannot_allocate(layout->total);
  }
  Status decoded = decode_chunks(data, *layout, out.data() + base, pool);
  out.resize(decoded ? base + layout->total : base);
  return decoded;
}

}  // namespace

Result<uint64_t> read_bundle_into(std::span<const uint8_t> data, std::vector<uint8_t>& out, ThreadPool& pool) {
  if (data.size() < kBundleHeadSize) return truncated_head(data.size());
  const uint64_t uncompressed_size = read_u64(data.data() + 20);
  if (out.capacity() < uncompressed_size) return uncompressed_size;
  Status decoded = append_chunks(data, out, pool);
  if (!decoded) return std::move(decoded).failure();
  return uint64_t(0);
}

Result<std::vector<uint8_t>> decompress_bundle(std::span<const uint8_t> data, ThreadPool& pool) {
  if (data.size() < kBundleHeadSize) return truncated_head(data.size());
  // A bundle that declares no payload yields nothing, whatever its chunks.
  if (read_u64(data.data() + 20) == 0) return std::vector<uint8_t>();
  std::vector<uint8_t> payload;
  Status decoded = append_chunks(data, payload, pool);
  if (!decoded) return std::move(decoded).failure();
  return payload;
}

Result<ByteBuffer> decompress_bundle_buffer(std::span<const uint8_t> data, ThreadPool& pool) {
  if (data.size() < kBundleHeadSize) return truncated_head(data.size());
  if (read_u64(data.data() + 20) == 0) return ByteBuffer();
  Result<ChunkLayout> layout = read_layout(data);
  if (!layout) return std::move(layout).failure();
  std::optional<ByteBuffer> payload = ByteBuffer::allocate(size_t(layout->total + kBundleChunkSlack));
  if (!payload) return cannot_allocate(layout->total);
  Status decoded = decode_chunks(data, *layout, payload->data(), pool);
  if (!decoded) return std::move(decoded).failure();
  payload->shrink(size_t(layout->total));
  return std::move(*payload);
}

}  // namespace tessary

namespace tessary {

Result<uint64_t> bundle_payload_size(std::span<const uint8_t> data) {
  if (data.size() < kBundleHeadSize) return truncated_head(data.size());
  if (read_u64(data.data() + 20) == 0) return uint64_t(0);
  Result<ChunkLayout> layout = read_layout(data);
  if (!layout) return std::move(layout).failure();
  return layout->total;
}

Status decompress_bundle_to(std::span<const uint8_t> data, const PayloadSink& sink, ThreadPool& pool,
                            size_t piece_bytes) {
  if (data.size() < kBundleHeadSize) return truncated_head(data.size());
  if (read_u64(data.data() + 20) == 0) return Ok();
  Result<ChunkLayout> layout = read_layout(data);
  if (!layout) return std::move(layout).failure();

  // The batches: whole chunks, as many as fit in piece_bytes (one at least).
  std::vector<std::vector<Chunk>> batches;
  size_t largest = 0;
  for (ChunkWalk walk(data, *layout); !walk.done();) {
    const Chunk c = walk.next();
    if (batches.empty() ||
        (!batches.back().empty() && c.offset + c.length - batches.back().front().offset > piece_bytes)) {
      batches.emplace_back();
    }
    batches.back().push_back(c);
    largest = std::max(largest, c.offset + c.length - batches.back().front().offset);
  }

  // One batch decodes into one buffer while the one before it, in the
  // other, goes to the sink. Each batch has the slack behind it.
  std::optional<ByteBuffer> buffers[2];
  for (size_t b = 0; b < std::min<size_t>(2, batches.size()); ++b) {
    buffers[b] = ByteBuffer::allocate(largest + kBundleChunkSlack);
    if (!buffers[b]) return cannot_allocate(layout->total);
  }

  // A sink that fails takes no more bytes, but the chunks go on decoding: as
  // when the whole payload is decoded before any of it is handed on, a chunk
  // that fails to decompress is the failure reported.
  std::optional<Failure> sink_failure;
  auto hand_on = [&](size_t k) {
    if (sink_failure) return;
    const std::vector<Chunk>& batch = batches[k];
    const size_t bytes = batch.back().offset + batch.back().length - batch.front().offset;
    Status taken = sink(std::span<const uint8_t>(buffers[k % 2]->data(), bytes));
    if (!taken) sink_failure = std::move(taken).failure();
  };
  uint64_t first = 0;
  for (size_t k = 0; k < batches.size(); ++k) {
    const std::vector<Chunk>& batch = batches[k];
    std::function<void()> previous;
    if (k > 0) previous = [&hand_on, k] { hand_on(k - 1); };
    const size_t failed = decode_batch(data, batch, buffers[k % 2]->data(), batch.front().offset, true, pool, previous);
    if (failed != SIZE_MAX) return chunk_failed(first + failed, layout->chunk_count);
    first += batch.size();
  }
  if (!batches.empty()) hand_on(batches.size() - 1);
  if (sink_failure) return std::move(*sink_failure);
  return Ok();
}

}  // namespace tessary
