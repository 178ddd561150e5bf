// Reading bundles: every chunk is one complete compressed stream, decoded on
// its own into its place in the payload. The chunks are decoded in parallel
// on the given pool (the process-wide one unless told otherwise); the
// result, payload or failure, is the same on any number of threads.
#pragma once

#include <cstdint>
#include <functional>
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

// The payload size that decoding the bundle gives (0 when the head declares
// none), from its head and size table alone. Fails as read_bundle_into does
// for a head, size table or chunk that runs past the end of the file.
Result<uint64_t> bundle_payload_size(std::span<const uint8_t> data);

// Receives a payload in order, piece by piece; a failure stops the handing
// on.
using PayloadSink = std::function<Status(std::span<const uint8_t>)>;

// The payload pieces of decompress_bundle_to: 8 MiB.
constexpr size_t kPayloadPieceBytes = size_t(8) << 20;

// Decodes the bundle and hands its payload to `sink` in order, in pieces of
// whole chunks, as many as fit in piece_bytes (one at least), while the
// chunks behind them decode: only two pieces are held in memory at a time. The sink runs on one thread at a time, any
// of the pool's. Fails as decompress_bundle does, naming the first chunk that fails, even when the sink has failed
// before (its failure is the result only when every chunk decodes). A bundle that declares no payload hands on nothing.
Status decompress_bundle_to(std::span<const uint8_t> data, const PayloadSink& sink, ThreadPool& pool = default_pool(),
                            size_t piece_bytes = kPayloadPieceBytes);

}  // namespace tessary
