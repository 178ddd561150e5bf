#include "codec/encode/entropy/byte_histogram.h"

#include <cstring>

#include "codec/common/mem.h"

namespace tess {

// Four interleaved count tables break the store-to-load dependency of runs of
// equal bytes; they are summed at the end.
void CountBytes(const uint8_t* src, size_t n, ByteHistogram* histogram) {
  uint32_t lanes[4][256];
  std::memset(lanes, 0, sizeof(lanes));
  const uint8_t* ip = src;
  const uint8_t* src_end = src + n;
  while (src_end - ip >= 8) {
    uint64_t v = Load64(ip);
    lanes[0][v & 0xFF]++;
    lanes[1][(v >> 8) & 0xFF]++;
    lanes[2][(v >> 16) & 0xFF]++;
    lanes[3][(v >> 24) & 0xFF]++;
    lanes[0][(v >> 32) & 0xFF]++;
    lanes[1][(v >> 40) & 0xFF]++;
    lanes[2][(v >> 48) & 0xFF]++;
    lanes[3][v >> 56]++;
    ip += 8;
  }
  while (ip < src_end) lanes[0][*ip++]++;
  for (int i = 0; i < 256; i++) histogram->count[i] = lanes[0][i] + lanes[1][i] + lanes[2][i] + lanes[3][i];
}

}  // namespace tess
