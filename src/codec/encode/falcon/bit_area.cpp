/*
 * Writes a slice's bit area as two MSB-first streams that grow toward each other from both ends of
 * the room, then moves the backward stream's bytes right behind the forward one. The long-length
 * count goes first, into the backward stream. The offsets' extra bits and the long lengths then
 * alternate between the streams by index. After every write the gap between the streams is
 * checked, so that no 8-byte flush can reach into the other stream.
 */
#include "codec/encode/falcon/bit_area.h"

#include <cstring>

#include "codec/common/msb_bit_writer.h"

namespace tess {

namespace {

// Precondition: v > 0, since __builtin_clz of 0 is undefined; both callers pass a value plus 1.
inline uint32_t Log2Floor(uint32_t v) { return 31 - uint32_t(__builtin_clz(v)); }

// The extra bits of distance o under its code: (value, bit count).
struct ExtraBits {
  uint32_t value;
  int count;
};

// The code's form chooses the bit count b and the value. Scaled (scale nonzero): b is the code's
// high five bits, and the value is the low b bits of o / scale + 8. Plain codes from 0xF0 up: b =
// code - 224, so 0xF0 gives 16. Other plain codes: b = (code >> 4) + 4 and the value is ((o + 248)
// >> 4) - 2^b; e.g. code 0x20 gives b = 6, and o = 1000 then gives 78 - 64 = 14.
inline ExtraBits OffsetExtraBits(uint32_t code, uint32_t o, uint32_t scale) {
  if (scale) {
    const uint32_t b = code >> 3;
    return {(o / scale + 8) & ((uint32_t(1) << b) - 1), int(b)};
  }
  if (code >= 0xF0) {
    const uint32_t b = code - 224;
    return {o - (uint32_t(1) << b) - 0x7EFF00, int(b)};
  }
  const uint32_t b = (code >> 4) + 4;
  return {((o + 248) >> 4) - (uint32_t(1) << b), int(b)};
}

}  // namespace

int32_t WriteBitArea(uint8_t* dst, uint8_t* dst_end, const uint8_t* codes, const uint32_t* distances, int32_t k,
                     uint32_t scale, const uint32_t* long_lengths, int32_t long_count) {
  // Even the first flush stores 8 bytes, so room of 8 bytes or less fails at once.
  if (dst_end - dst <= 8) return -1;
  MsbBitWriter fwd(dst);
  MsbBitWriterBackward bwd(dst_end);
  // More than 8 bytes between the streams: the next 8-byte store of either
  // cannot reach the other's bytes.
  auto apart = [&] { return (dst_end - bwd.Length()) - (dst + fwd.Length()) > 8; };

  {
    // Gamma code of c + 1 in 2 floor(log2(c + 1)) + 1 bits: c = 0 writes the single bit 1, and c =
    // 2 writes 011.
    const uint32_t v = uint32_t(long_count) + 1;
    bwd.WriteAndFlush(v, int(2 * Log2Floor(v) + 1));
    if (!apart()) return -1;
  }
  for (int32_t i = 0; i < k; ++i) {
    // Offset i's bits go forward when i is even and backward when it is odd; the gap check after
    // each write returns -1 once the streams come within 8 bytes of each other.
    const ExtraBits e = OffsetExtraBits(codes[i], distances[i], scale);
    if (i & 1)
      bwd.WriteAndFlush(e.value, e.count);
    else
      fwd.WriteAndFlush(e.value, e.count);
    if (!apart()) return -1;
  }
  for (int32_t i = 0; i < long_count; ++i) {
    const uint32_t value = long_lengths[i];
    // Gamma code of L / 64 + 1 followed by the low 6 bits of L, written as one value of 2z + 7
    // bits: L = 200 gives v = 4, z = 2 and bits = (4 << 6) | 8 = 264 in 11 bits, that is 00100
    // 001000.
    const uint32_t v = value / 64 + 1;
    const int z = int(Log2Floor(v));
    const uint32_t bits = (v << 6) | (value & 63);
    if (i & 1)
      bwd.WriteAndFlush(bits, 2 * z + 7);
    else
      fwd.WriteAndFlush(bits, 2 * z + 7);
    if (!apart()) return -1;
  }
  const int32_t f = fwd.Length(), b = bwd.Length();
  // memmove is used because the backward bytes may overlap their new place behind the forward
  // stream; the area's size is the sum of both lengths.
  std::memmove(dst + f, dst_end - b, size_t(b));
  return f + b;
}

}  // namespace tess
