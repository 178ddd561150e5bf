#include "bundle/bundle_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bundle/bundle_header.h"
#include "codec/compress_stream.h"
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

Failure compress_failure(int32_t code, int32_t codec, int32_t level, size_t input_len) {
  return Failure{"Tess_Compress failed: code=" + std::to_string(code) + " codec=" + std::to_string(codec) +
                 " level=" + std::to_string(level) + " input_len=" + std::to_string(input_len)};
}

// What one compressing thread works in: the destination of its chunks,
// grown (zero-filled) to the capacity the compressor demands, and the
// compressor's working memory. Both are kept from chunk to chunk.
struct ChunkScratch {
  std::vector<uint8_t> dst;
  tess::CompressContext context;
};

// Compresses chunks into a thread's scratch: with Tess_Compress's code in a
// context that serves every chunk, or with a compressor of Tess_Compress's
// signature (tests give one that fails).
class ChunkCompression {
 public:
  explicit ChunkCompression(ChunkCompressor compress = nullptr) : compress_(compress) {}

  // The chunk's stream in scratch.dst; returns its length.
  Result<size_t> operator()(std::span<const uint8_t> chunk, int32_t codec, int32_t level, ChunkScratch& scratch) const {
    if (chunk.empty()) return size_t(0);
    const size_t capacity = chunk.size() + kCompressMargin;
    if (scratch.dst.size() < capacity) scratch.dst.resize(capacity);
    const int32_t len = int32_t(chunk.size());
    const int32_t r = compress_ ? compress_(codec, chunk.data(), len, scratch.dst.data(), int32_t(capacity), level)
                                : tess::CompressStream(scratch.context, codec, chunk.data(), len, scratch.dst.data(),
                                                       int32_t(capacity), level);
    if (r < 0) return compress_failure(r, codec, level, chunk.size());
    return std::min(size_t(r), capacity);
  }

 private:
  ChunkCompressor compress_;
};

// The scratch of the compressing threads, one per thread at a time, kept
// for the next chunk when a thread is done with one.
class ScratchAreas {
 public:
  std::unique_ptr<ChunkScratch> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::make_unique<ChunkScratch>();
    std::unique_ptr<ChunkScratch> area = std::move(free_.back());
    free_.pop_back();
    return area;
  }
  void give_back(std::unique_ptr<ChunkScratch> area) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(area));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<ChunkScratch>> free_;
};

Result<std::vector<uint8_t>> write_bundle_using(std::span<const uint8_t> payload, ThreadPool& pool,
                                                const ChunkCompression& compress);

// Appends compressed chunks to the bundle in chunk order, whatever order
// they finish in. A chunk that finishes before the ones in front of it waits
// as a copy of its stream; the claiming of chunks in order keeps those few.
class ChunkSequencer {
 public:
  ChunkSequencer(std::vector<uint8_t>& out, size_t chunks) : out_(out), waiting_(chunks) {}

  void add(size_t i, std::span<const uint8_t> stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (i != next_) {
      waiting_[i].emplace(stream.begin(), stream.end());
      return;
    }
    append(i, stream);
    while (next_ < waiting_.size() && waiting_[next_]) {
      const std::vector<uint8_t> ready = std::move(*waiting_[next_]);
      waiting_[next_].reset();
      append(next_, ready);
    }
  }

 private:
  void append(size_t i, std::span<const uint8_t> stream) {
    put32(out_.data() + kBundleChunkTableOffset + 4 * i, uint32_t(stream.size()));
    out_.insert(out_.end(), stream.begin(), stream.end());
    next_ = i + 1;
  }

  std::mutex mutex_;
  std::vector<uint8_t>& out_;
  std::vector<std::optional<std::vector<uint8_t>>> waiting_;
  size_t next_ = 0;
};

}  // namespace

Result<std::vector<uint8_t>> compress_chunk(std::span<const uint8_t> chunk, int32_t codec, int32_t level) {
  ChunkScratch scratch;
  Result<size_t> n = ChunkCompression(Tess_Compress)(chunk, codec, level, scratch);
  if (!n) return std::move(n).failure();
  scratch.dst.resize(*n);
  return std::move(scratch.dst);
}

Result<std::vector<uint8_t>> write_bundle(std::span<const uint8_t> payload, ThreadPool& pool) {
  return write_bundle_using(payload, pool, ChunkCompression());
}

Result<std::vector<uint8_t>> write_bundle_with(std::span<const uint8_t> payload, ThreadPool& pool,
                                               ChunkCompressor compress) {
  return write_bundle_using(payload, pool, ChunkCompression(compress));
}

namespace {

Result<std::vector<uint8_t>> write_bundle_using(std::span<const uint8_t> payload, ThreadPool& pool,
                                                const ChunkCompression& compress) {
  const uint64_t len = payload.size();
  if (len > kMaxBundlePayload) {
    return Failure{"payload of " + std::to_string(len) + " bytes is too large for a bundle (limit " +
                   std::to_string(kMaxBundlePayload) + " bytes)"};
  }
  const size_t n = size_t((len + kBundleChunkSize - 1) / kBundleChunkSize);

  // The chunks go straight behind the head and the size table. A chunk's
  // stream is at most max(chunk + 4, 6) bytes, so reserving that much keeps
  // the output in one allocation (of which only the pages written are ever
  // touched).
  const size_t table_end = kBundleChunkTableOffset + 4 * n;
  std::vector<uint8_t> out;
  out.reserve(table_end + len + 6 * n);
  out.resize(table_end);

  // Chunks are compressed in parallel, each thread in a destination of its
  // own, and appended in order. The outcome is that of compressing them one
  // after another: on failure, the first chunk's that fails. Chunks after a
  // failed one need not run.
  ScratchAreas scratch;
  ChunkSequencer sequencer(out, n);
  std::atomic<size_t> first_failed{SIZE_MAX};
  std::vector<std::optional<Failure>> failures = pool.map(n, [&](size_t i) -> std::optional<Failure> {
    if (i > first_failed.load(std::memory_order_relaxed)) return std::nullopt;
    const size_t begin = i * kBundleChunkSize;
    const size_t end = std::min<size_t>(begin + kBundleChunkSize, len);
    std::unique_ptr<ChunkScratch> area = scratch.take();
    Result<size_t> compressed = compress(payload.subspan(begin, end - begin), kWriterCodec, kWriterLevel, *area);
    std::optional<Failure> failure;
    if (compressed) {
      sequencer.add(i, std::span<const uint8_t>(area->dst.data(), *compressed));
    } else {
      failure = std::move(compressed).failure();
      size_t seen = first_failed.load(std::memory_order_relaxed);
      while (i < seen && !first_failed.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {}
    }
    scratch.give_back(std::move(area));
    return failure;
  });
  if (const size_t failed = first_failed.load(); failed != SIZE_MAX) return std::move(*failures[failed]);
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

}  // namespace

}  // namespace tessary
