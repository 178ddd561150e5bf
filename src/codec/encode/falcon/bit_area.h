// The bit area that ends a Falcon or Condor slice: the offsets' extra bits
// and the long lengths, written as two MSB-first bit streams that the decoder
// reads from both ends of the area, forward from its first byte and backward
// from its last.
//
// In order: the long-length count c as the Elias gamma code of c + 1
// (backward stream); the extra bits of each offset, even ones forward and
// odd ones backward; each long length L, alternating likewise, as the gamma
// code of L / 64 + 1 followed by the low 6 bits of L.
#pragma once

#include <cstdint>

namespace tess {

// Writes the area at dst using [dst, dst_end) as room: the forward stream
// from dst, the backward one down from dst_end, moved right behind the
// forward one at the end. Each flush stores 8 bytes, so the two streams must
// keep more than 8 bytes apart, or the result is -1. codes are plain
// (scale 0) or scaled codes of the k distances. Returns the area's size.
int32_t WriteBitArea(uint8_t* dst, uint8_t* dst_end, const uint8_t* codes, const uint32_t* distances, int32_t k,
                     uint32_t scale, const uint32_t* long_lengths, int32_t long_count);

}  // namespace tess
