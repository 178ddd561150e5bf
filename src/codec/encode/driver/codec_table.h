// How a codec plugs into the compressor: a setup that fills the lzcoder, and
// a slice encoder. The driver knows codecs only through this table.
#pragma once

#include <cstdint>

#include "codec/encode/driver/level_options.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"

namespace tess {

// Candidate matches per position, collected by the optimal levels' match
// finders before a chunk is compressed.
struct MatchTable;

// Fills the lzcoder for one call: codec_id, level, options, slice_size,
// speed_tradeoff, entropy_flags, encode_flags, bounded_chunks,
// try_entropy_only, decoder_type; builds the hasher for levels <= 4 and
// preloads it with [src_base, src_start). src_base is the window start,
// src_start the first byte to compress; both non-null.
using CodecSetupFn = void (*)(lzcoder* lz, int32_t codec_id, int32_t src_len, int32_t level,
                              const LevelOptions* options, const uint8_t* src_base, const uint8_t* src_start);

// Encodes the n bytes at src (n <= slice_size) as a compressed slice payload
// at dst, writing nothing at or past dst_end; start_pos is src's distance from
// the window start. Returns the payload length with the slice_mode in *mode
// and the cost in *cost; or gives up by returning a negative value or a value
// >= n, leaving *cost at 2^30. The driver writes the slice header.
using EncodeSliceFn = int (*)(lzcoder* lz, ScratchSlots* slots, const MatchTable* table, const uint8_t* src, int32_t n,
                              uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost);

struct CodecEntry {
  int32_t codec_id;
  CodecSetupFn setup;
  EncodeSliceFn encode_slice;
};

// The entry for a Tess_Compress codec identifier, or null.
const CodecEntry* FindCodec(int32_t codec_id);

}  // namespace tess
