// Writing a Kestrel slice payload from the parse's streams, choosing for
// each stream between an entropy-coded array and a stored form, and pricing
// the result for the driver.
//
// Payload: [8 raw bytes on the first slice of a stream] literal array,
// token array, [16-bit first-half token count when the slice is longer than
// 64 KiB], near offsets (a 16-bit count and raw values, or 0xFFFF and two
// arrays of high and low bytes), far-offset counts (24 bits: two 12-bit
// counts, 0xFFF escaping to a 16-bit count), far offsets, length values.
#pragma once

#include <cstdint>

#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"
#include "codec/encode/kestrel/kestrel_streams.h"

namespace tess {

// The histograms of the arrays a slice assembly chose, as 32-bit counts:
// the literal array kept (delta or raw; zero when stored below 32 bytes),
// the token array (zero for 32 tokens or fewer), and the low and high bytes
// of the near offsets (counted only when they are written as two arrays).
// The optimal parse prices its next slice from them; laid out as 4096 bytes
// in this order: literals, tokens, low bytes, high bytes.
struct KestrelSliceStats {
  uint32_t literals[256];
  uint32_t tokens[256];
  uint32_t near_low[256];
  uint32_t near_high[256];
};
static_assert(sizeof(KestrelSliceStats) == 4096, "the statistics are 4 x 256 counts");

// Returns the payload length with *mode (0 delta literals, 1 raw literals)
// and *cost, or n to give up (cost left at 2^30). When stats is given it is
// zeroed and receives the histograms of the arrays written.
int32_t AssembleKestrelSlice(float* cost, int32_t* mode, KestrelSliceStats* stats, uint8_t* dst, uint8_t* dst_end,
                             const lzcoder& lz, ScratchSlots* slots, KestrelStreams& s, int64_t start_pos);

// The same without statistics (the fast levels).
inline int32_t AssembleKestrelSlice(float* cost, int32_t* mode, uint8_t* dst, uint8_t* dst_end, const lzcoder& lz,
                                    ScratchSlots* slots, KestrelStreams& s, int64_t start_pos) {
  return AssembleKestrelSlice(cost, mode, nullptr, dst, dst_end, lz, slots, s, start_pos);
}

}  // namespace tess
