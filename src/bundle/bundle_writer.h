// Writing bundles: the payload is cut into 256 KiB chunks, each compressed on
// its own as one complete stream (Kestrel, level 4), behind the 60-byte head
// and the table of compressed chunk sizes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/parallel.h"
#include "platform/result.h"

namespace tessary {

// Payloads must stay below 2^31 bytes: the head keeps 32-bit copies of the
// lengths.
constexpr uint64_t kMaxBundlePayload = (uint64_t(1) << 31) - 1;

// The compressed stream of one chunk; empty for an empty chunk (the
// compressor is not called). Fails with "Tess_Compress failed: code={}
// codec={} level={} input_len={}" when the compressor rejects the chunk.
Result<std::vector<uint8_t>> compress_chunk(std::span<const uint8_t> chunk, int32_t codec, int32_t level);

// The complete bundle file of `payload`. Its chunks are compressed in
// parallel on the pool (the process-wide one unless told otherwise); the
// bytes, or the failure, are the same on any number of threads.
Result<std::vector<uint8_t>> write_bundle(std::span<const uint8_t> payload, ThreadPool& pool = default_pool());

// The compressor's signature, that of Tess_Compress: codec, source, source
// length, destination, destination capacity, level.
using ChunkCompressor = int32_t (*)(int32_t, const uint8_t*, int32_t, uint8_t*, int32_t, int32_t);

// write_bundle with another compressor in Tess_Compress's place (tests
// give it one that fails on chosen chunks).
Result<std::vector<uint8_t>> write_bundle_with(std::span<const uint8_t> payload, ThreadPool& pool,
                                               ChunkCompressor compress);

}  // namespace tessary
