// Offset and length coding shared by Falcon and Condor slices.
//
// Offsets come as one code byte per new offset (an entropy-coded array) plus
// extra bits; long lengths come entirely as bits. The bits live in the bit
// area, the rest of the slice payload, read as two MSB-first bit streams:
// a forward one from the first byte and a backward one from the last byte
// (bytes in falling address order, each from its top bit). Bits past the
// area read as zero. In order:
//
//   1. backward: the long-length count c as z zero bits (z <= 18), then
//      z + 1 bits giving v; c = v - 1, at most 512
//   2. one distance per offset code: even ones forward, odd ones backward
//   3. c long lengths, even ones forward, odd ones backward: z zero bits
//      (z <= 12), then z + 7 bits giving v; the long length is v - 64
//   4. the two streams must have used exactly the whole area: the bytes
//      touched by the forward stream plus those of the backward one equal
//      its size
//
// Offset codes, plain (scale 0), code c and n extra bits x:
//   c < 0xF0   n = (c >> 4) + 4; distance 16 (2^n + x) + (c & 15) - 248 (>= 8)
//   c >= 0xF0  n = c - 236; distance (2^n + x) 4096 + 0x7EFF00 + y, with y
//              12 more bits
// Offset codes, scaled (scale s from 1 to 128), code c <= 215, n = c >> 3:
//   v = (8 + (c & 7)) 2^n + x; distance v - 8 for s = 1, else
//   s (v - 8) + low, with low the low part at the same position.
// The scaled form can express distances below 8, and 0.
//
// Length codes: l gives the length l + 3, except 255, which takes the next
// long length L and gives L + 258.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/decode/lz/slice_streams.h"

namespace tess {

constexpr size_t kMaxLongLengths = 512;

// A distance that no destination can reach (it does not fit in 32 bits) is
// kept as this value, which fails wherever it is used.
constexpr uint32_t kUnreachableDistance = UINT32_MAX;

struct OffsetCodes {
  uint32_t scale = 0;  // 0: plain codes; 1 to 128: scaled
  ByteSpan codes;
  ByteSpan low;  // low parts, scale 2 and up
};

// Reads the offset-code arrays at ip: with a first byte of 0x80 or more, that
// byte f (scale f - 127), the code array and, for f above 0x80, the low-part
// array of equal size; otherwise the code array alone (plain codes). Each
// array holds at most `capacity` bytes. Returns the payload bytes used, or -1.
int32_t ReadOffsetCodes(const uint8_t* ip, const uint8_t* src_end, size_t capacity, bool force_copy,
                        SliceScratch& scratch, OffsetCodes* out);

// Reads the bit area [area, area_end): one distance per offset code into
// distances[], and the long lengths into long_lengths[] (room for
// kMaxLongLengths). Returns the number of long lengths, or -1.
int32_t ReadBitArea(const uint8_t* area, const uint8_t* area_end, const OffsetCodes& offsets, uint32_t* distances,
                    uint32_t* long_lengths);

// lengths[i] = codes[i] + 3, or for code 255 the next long length + 258.
// Every long length must be used exactly once.
bool ExpandLengths(const ByteSpan& codes, const uint32_t* long_lengths, size_t long_count, uint32_t* lengths);

}  // namespace tess
