// The compressor driver: cuts the input into 256 KiB blocks and each block
// into slices, asks the codec for every slice, and decides by cost alone
// what is written. Every decision compares single-precision costs (bytes
// plus estimated decode time times speed_tradeoff), in the order written.
#pragma once

#include <cstdint>

#include "codec/common/stream_format.h"
#include "codec/encode/driver/codec_table.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"

namespace tess {

constexpr int32_t kCompressBlockSize = int32_t(kBlockSize);

// The most bytes a run of blocks covering len source bytes may occupy while
// it is being encoded: len + 274 per block.
constexpr int64_t OutputBound(int64_t len) { return len + 274 * ((len + kCompressBlockSize - 1) / kCompressBlockSize); }

// The cost of n bytes kept raw behind a 3-byte header.
float StoredSliceCost(const lzcoder& lz, int32_t n);

// What one compression call works with: its state, its scratch buffers and
// its codec's slice encoder.
struct CompressCall {
  lzcoder& lz;
  ScratchSlots& slots;
  EncodeSliceFn encode_slice;
};

// Compresses the len bytes at src (at most one block) as slices into dst,
// writing nothing at or past dst_end; pos is src's distance from the window
// start. Returns the payload length; *cost receives the summed slice costs.
int32_t CompressSlices(CompressCall& call, const MatchTable* table, const uint8_t* src, int32_t len, uint8_t* dst,
                       uint8_t* dst_end, int64_t pos, float* cost);

// Compresses [src, src + n) as a run of blocks at dst and returns the bytes
// written. A block starting at restart_ref carries the restart flag;
// positions handed to the codec count from distance_origin.
int64_t CompressBlocks(CompressCall& call, const uint8_t* src, int64_t n, uint8_t* dst, const uint8_t* restart_ref,
                       const uint8_t* distance_origin, const MatchTable* table);

// The whole driver: levels 4 and below compress the input as one run of
// blocks; the optimal levels cut it into match-finding pieces first, each
// compressed with the candidate table collected over it. Returns the bytes
// written, or -1 when memory for the match finding runs out.
int64_t CompressInput(CompressCall& call, const uint8_t* window_start, const uint8_t* src, int64_t n, uint8_t* dst);

}  // namespace tess
