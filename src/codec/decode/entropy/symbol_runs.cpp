#include "codec/decode/entropy/symbol_runs.h"

namespace tess {

uint32_t ReadRunCount(MsbBitReader& br, uint32_t n) {
  const uint32_t m2 = 2 * (n < 257 - n ? n : 257 - n);  // the count is below m2
  const int l = 32 - __builtin_clz(m2 - 1);             // bit length of m2 - 1 (at least 1)
  const uint32_t t = (1u << l) - m2;
  const uint32_t x = br.Read(l - 1);
  if (x < t) return x;
  return ((x << 1) | br.ReadBit()) - t;
}

// While 32 bits of the range are left, every number that ends inside the
// next 32 bits is read from one look at them; a number that runs on past
// them, or one near the end of the range, goes through ReadUnary.
bool ReadUnaryNumbers(MsbBitReader& br, uint8_t* numbers, uint32_t count) {
  uint32_t i = 0;
  while (i < count) {
    if (br.Position() + 32 <= br.BitSize()) {
      uint64_t w = uint64_t(br.Peek(32)) << 32;
      if (w != 0) {
        int used = 0;
        do {
          const int z = __builtin_clzll(w);
          numbers[i++] = uint8_t(z);
          used += z + 1;
          w <<= z;
          w <<= 1;
        } while (w != 0 && i < count);
        br.Skip(used);
        continue;
      }
    }
    const int64_t z = br.ReadUnary();
    if (z < 0) return false;
    numbers[i++] = uint8_t(z);
  }
  return true;
}

bool ReadSymbolRuns(MsbBitReader& br, const uint8_t* prefixes, uint32_t c, uint32_t n, uint8_t* symbols) {
  uint32_t start = 0, listed = 0;
  if (c & 1) {
    const uint32_t z = *prefixes++;
    if (z > 7) return false;
    start = (2u << z) - 1 + br.Read(int(z) + 1);
  }
  for (uint32_t i = 0; i < c >> 1; ++i) {
    const uint32_t zr = *prefixes++;
    if (zr > 8) return false;
    const uint32_t run = (1u << zr) + br.Read(int(zr));
    // Runs may only grow, so one that already breaks the final limits fails
    // now, before it is written out.
    if (listed + run >= n || start + run > 256) return false;
    for (uint32_t k = 0; k < run; ++k) symbols[listed++] = uint8_t(start + k);
    const uint32_t zg = *prefixes++;
    if (zg > 7) return false;
    start += run + (2u << zg) - 1 + br.Read(int(zg) + 1);
  }
  const uint32_t last = n - listed;
  if (start > 255 || start + last > 256) return false;
  for (uint32_t k = 0; k < last; ++k) symbols[listed++] = uint8_t(start + k);
  return true;
}

}  // namespace tess
