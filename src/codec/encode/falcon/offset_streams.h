// The offset streams of a Falcon or Condor slice: one code byte per new
// distance (an entropy-coded array), optionally scaled, plus the extra bits
// that the bit area carries (bit_area.h).
//
// Plain codes (minimum distance 8): for o < 0x7FFF08 the code is
// ((o - 8) & 15) + 16 (floor(log2(o + 248)) - 8) with (code >> 4) + 4 extra
// bits; above, 0xF0 | floor(log2(o - 0x7EFF00)) with code - 224 extra bits.
//
// Scaled codes (scale s from 1 to 128): q = o / s, b = floor(log2(q + 8)) - 3,
// code = 8 b + (((q + 8) >> b) xor 8) with b extra bits (the low bits of
// q + 8), and for s above 1 a low part o mod s in a second array of equal
// size. The stream then starts with the byte s + 127. The decoder accepts
// scaled codes up to 215 only.
#pragma once

#include <cstdint>

namespace tess {

float TimeOffsetsPlain(int32_t offsets);
float TimeOffsetsScaled(int32_t offsets);
float TimeOffsetLowParts(int32_t offsets);

// Extra bits of a plain code.
inline uint32_t PlainOffsetExtraBits(uint32_t code) { return code >= 0xF0 ? code - 224 : (code >> 4) + 4; }

// The scaled code of distance o at scale s.
inline uint32_t ScaledOffsetCode(uint32_t o, uint32_t s) {
  const uint32_t v = o / s + 8;
  const uint32_t b = 31 - uint32_t(__builtin_clz(v)) - 3;
  return b * 8 + ((v >> b) ^ 8);
}

constexpr uint32_t kMaxScaledOffsetCode = 215;

struct OffsetStreamsArgs {
  uint32_t entropy_flags;
  float speed_tradeoff;
  int32_t level;
  uint32_t minimum;  // smallest distance the codec codes: 8 allows the plain form
  bool allow_scaled;
};

// Writes the offset arrays of the k distances at dst, never at or past
// dst_end. codes[] holds the plain codes on entry; when the scaled form is
// kept, it holds the scaled codes on return (what the bit area needs).
// *scale is 0 for plain codes, else the scale. Returns the bytes written
// with their cost in *cost, or -1.
int32_t EncodeOffsetStreams(uint8_t* dst, uint8_t* dst_end, uint8_t* codes, const uint32_t* distances, int32_t k,
                            const OffsetStreamsArgs& args, float* cost, uint32_t* scale);

}  // namespace tess
