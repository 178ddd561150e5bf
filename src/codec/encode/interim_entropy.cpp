#include "codec/encode/interim_entropy.h"

#include <cstring>

namespace tess {

// The mean of four linear rows in the element count.
float TimeFill(int32_t n) {
  float x = float(n);
  float a = 28.0f + 0.125f * x;
  float b = 53.0f + 0.171f * x;
  float c = 58.0f + 0.256f * x;
  float d = 29.0f + 0.083f * x;
  return (((a + b) + c) + d) * 0.25f;
}

// *cost is in and out: the fill record is written only when it beats the incoming cost. Arrays
// under 6 bytes are instead stored raw after the header 0, 0, length, at a cost of their byte
// count.
int EncodeFillArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len, uint32_t entropy_flags,
                    float speed_tradeoff, float* cost) {
  uint8_t b = src[0];
  if (src_len < 6) {
    if (dst_end - dst < src_len + 3) return -1;
    *cost = float(src_len + 3);
    dst[0] = 0; dst[1] = 0; dst[2] = uint8_t(src_len);
    std::memcpy(dst + 3, src, size_t(src_len));
    return src_len + 3;
  }
  if (entropy_flags & 0x80) {
    if (dst_end - dst > 5) {
      float c = TimeFill(src_len) * speed_tradeoff + 6.0f;
      if (*cost > c) {
        *cost = c;
        // Example src_len 10: dst[0] is 48, v = 1 + (9 << 18) is written big-endian as 00 24 00
        // 01, and dst[5] keeps src[0].
        uint32_t v = 1u + (uint32_t(src_len - 1) << 18);
        dst[0] = uint8_t(3 * 16 + ((src_len - 1) >> 14));
        dst[1] = uint8_t(v >> 24); dst[2] = uint8_t(v >> 16); dst[3] = uint8_t(v >> 8); dst[4] = uint8_t(v);
        dst[5] = b;
        return 6;
      }
    }
  }
  return -1;
}

int EncodeByteArray(uint8_t*, uint8_t*, const uint8_t*, int32_t, uint32_t, float, int32_t, float*, uint32_t*) {
  return -1;
}

}  // namespace tess
