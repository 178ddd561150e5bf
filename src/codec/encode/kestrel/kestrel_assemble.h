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

// Returns the payload length with *mode (0 delta literals, 1 raw literals)
// and *cost, or n to give up (cost left at 2^30).
int32_t AssembleKestrelSlice(float* cost, int32_t* mode, uint8_t* dst, uint8_t* dst_end, const lzcoder& lz,
                             ScratchSlots* slots, KestrelStreams& s, int64_t start_pos);

}  // namespace tess
