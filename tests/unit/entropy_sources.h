// Sources for the entropy-encoder tests: the shapes of data the encoders
// meet (text, binary records, noise) and the ones that stress them (one or
// two symbols, histograms that force overlong codes, the largest arrays).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/array_decode.h"

namespace tess_test {

inline uint32_t NextRandom(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Byte values 0..symbols-1 with counts 1, 1, 2, 3, 5, 8, ... (a Fibonacci
// histogram: an unlimited Huffman code needs symbols - 1 bits), shuffled.
inline Bytes FibonacciBytes(int symbols, uint32_t seed) {
  Bytes b;
  uint32_t f0 = 1, f1 = 1;
  for (int s = 0; s < symbols; s++) {
    b.insert(b.end(), f0, uint8_t(s * 7 + 3));
    const uint32_t f2 = f0 + f1;
    f0 = f1;
    f1 = f2;
  }
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = b.size(); i > 1; i--) std::swap(b[i - 1], b[NextRandom(x) % i]);
  return b;
}

// 16-byte little-endian records: a rising id, a small type, flags, a float
// and padding.
inline Bytes BinaryRecords(size_t n, uint32_t seed) {
  Bytes b(n + 16);
  uint32_t x = seed * 2246822519u + 3;
  for (size_t i = 0, id = 1000; i < n; i += 16, id += 1 + NextRandom(x) % 3) {
    const uint32_t rec[4] = {uint32_t(id), NextRandom(x) % 12 | ((NextRandom(x) & 0x11) << 16),
                             0x3F800000u + (NextRandom(x) & 0x7FFF00), 0};
    std::memcpy(&b[i], rec, 16);
  }
  b.resize(n);
  return b;
}

// `a` count_a times and `b` count_b times, the b's spread evenly.
inline Bytes TwoSymbols(size_t count_a, size_t count_b, uint8_t a, uint8_t b) {
  Bytes out(count_a + count_b, a);
  for (size_t i = 0; i < count_b; i++) out[(i * 2 + 1) * out.size() / (2 * count_b)] = b;
  return out;
}

struct NamedSource {
  std::string name;
  Bytes data;
};

inline std::vector<NamedSource> EncoderSources() {
  return {
      {"empty", {}},
      {"one byte", {0x41}},
      {"32 bytes", TextLike(32, 1)},
      {"33 bytes", TextLike(33, 2)},
      {"all equal", Bytes(1000, 0x5A)},
      {"two symbols", TwoSymbols(4000, 900, 'x', 'y')},
      {"text", TextLike(20000, 3)},
      {"binary", BinaryRecords(20000, 4)},
      {"random", RandomBytes(20000, 5)},
      {"small alphabet", RandomBytes(3000, 6, 5)},
      {"fibonacci", FibonacciBytes(22, 7)},
      {"0x20000 text", TextLike(0x20000, 8)},
      {"0x40000 binary", BinaryRecords(0x40000, 9)},
  };
}

}  // namespace tess_test
