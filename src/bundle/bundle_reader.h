// Reading bundles: every chunk is one complete compressed stream, decoded on
// its own into its place in the payload. The chunks are decoded in parallel
// on the given pool (the process-wide one unless told otherwise); the
// result, payload or failure, is the same on any number of threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/parallel.h"
#include "platform/result.h"

namespace tessary {

// Decodes the bundle `data` into `out`. When out's capacity is below the
// head's uncompressed_size nothing is decoded and the result is that size
// (the capacity the caller must provide); otherwise every chunk is decoded
// and appended and the result is 0.
//
// Fails, naming the chunk, when a chunk does not decompress, and when the
// head, the size table or a chunk runs past the end of the file.
Result<uint64_t> read_bundle_into(std::span<const uint8_t> data, std::vector<uint8_t>& out,
                                  ThreadPool& pool = default_pool());

// The bundle's payload; empty when the head declares none (the callers that
// need bytes say what they were reading). Fails as read_bundle_into does.
Result<std::vector<uint8_t>> decompress_bundle(std::span<const uint8_t> data, ThreadPool& pool = default_pool());

// decompress_bundle into a buffer that is not zero-filled first: every
// payload byte is written once, by the decoder.
Result<ByteBuffer> decompress_bundle_buffer(std::span<const uint8_t> data, ThreadPool& pool = default_pool());

}  // namespace tessary
