// RansLZ adaptive frequency models and the rANS decoder that drives them.
//
// Two 32-bit states take turns: each operation decodes from the current
// state, renormalises it with one 16-bit little-endian word when it fell
// below 2^16, and swaps the states.
//
// A model of N symbols keeps cumulative frequencies c[0] = 0 < ... < c[N] =
// 32768, a use counter per symbol and a countdown. Each use adds 31 to the
// symbol's counter; every 1,024th use adds a bonus to it and rescales: with S
// the running sum of the counters, c[i + 1] = (c[i + 1] + S) / 2, and every
// counter goes back to 1. Between rescales the counters sum to N + 31 x
// 1,024 + bonus = 32,769 for each of the three sizes, so c[N] stays
// (32768 + 32769) / 2 = 32768; each step of c grows by at least one, so no
// frequency is ever 0. Counters stay below 1 + 31 x 1,024 + 1,004 < 2^16.
//
// A lookup table indexed by the top bits of y = x & 0x7FFF gives the symbol
// at the start of y's bucket; decoding searches forward from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "codec/common/mem.h"

namespace tess::ranslz {

template <int N, int kLookupShift, uint32_t kBonus>
struct FrequencyModel {
  static constexpr int kSymbols = N;
  static constexpr int kBuckets = 32768 >> kLookupShift;

  uint16_t c[N + 1];
  uint16_t count[N];
  uint16_t lookup[kBuckets];
  uint32_t countdown;

  void RebuildLookup() {
    int s = 0;
    for (int b = 0; b < kBuckets; ++b) {
      const uint32_t y = uint32_t(b) << kLookupShift;
      while (c[s + 1] <= y) ++s;
      lookup[b] = uint16_t(s);
    }
  }

  void Reset() {
    if constexpr (N == 300) {
      for (int i = 0; i <= 264; ++i) c[i] = uint16_t(32732 * i / 264);
      for (int i = 265; i <= N; ++i) c[i] = uint16_t(i + 32468);
    } else {
      for (int i = 0; i <= N; ++i) c[i] = uint16_t(32768 * i / N);
    }
    for (auto& n : count) n = 1;
    countdown = 1024;
    RebuildLookup();
  }

  // The symbol s with c[s] <= y < c[s + 1].
  int Find(uint32_t y) const {
    int s = lookup[y >> kLookupShift];
    while (c[s + 1] <= y) ++s;
    return s;
  }

  void Update(int s) {
    count[s] = uint16_t(count[s] + 31);
    if (--countdown == 0) Rescale(s);
  }

  void Rescale(int s) {
    countdown = 1024;
    count[s] = uint16_t(count[s] + kBonus);
    uint32_t sum = 0;
    for (int i = 0; i < N; ++i) {
      sum += count[i];
      c[i + 1] = uint16_t((c[i + 1] + sum) >> 1);
      count[i] = 1;
    }
    RebuildLookup();
  }
};

using CommandModel = FrequencyModel<300, 6, 725>;
using DistanceModel = FrequencyModel<40, 9, 985>;
using DistanceBitsModel = FrequencyModel<21, 9, 1004>;

struct Rans {
  uint32_t cur;
  uint32_t other;
  const uint8_t* ip;
  const uint8_t* src_end;
  // Set when a renormalisation or a direct word needed bytes beyond the
  // payload; decoding goes on with meaningless values inside its buffers
  // until the caller fails the quantum at its next check.
  bool overrun;

  void Next() {
    if (cur < 0x10000) {
      if (src_end - ip >= 2) {
        cur = (cur << 16) | LoadLE16(ip);
        ip += 2;
      } else {
        overrun = true;
      }
    }
    std::swap(cur, other);
  }

  // n raw bits (0 to 15); a read of zero bits is still an operation.
  uint32_t RawBits(uint32_t n) {
    const uint32_t v = cur & ((uint32_t(1) << n) - 1);
    cur >>= n;
    Next();
    return v;
  }

  // A 16-bit payload word taken as it is, outside both states.
  uint32_t DirectWord() {
    if (src_end - ip < 2) {
      overrun = true;
      return 0;
    }
    const uint32_t v = LoadLE16(ip);
    ip += 2;
    return v;
  }

  template <typename Model>
  uint32_t Symbol(Model& m) {
    const uint32_t y = cur & 0x7FFF;
    const int s = m.Find(y);
    const uint32_t lo = m.c[s];
    cur = (m.c[s + 1] - lo) * (cur >> 15) + (y - lo);
    m.Update(s);
    Next();
    return uint32_t(s);
  }
};

struct Models {
  CommandModel command[4];    // by pos mod 4
  DistanceModel distance[4];  // by pos mod 4
  DistanceBitsModel distance_bits;
  uint32_t recent[8];      // recent distances by slot
  uint32_t order;          // slot numbers by order position, 3 bits each, position 0 lowest
  uint32_t last_distance;  // the distance literals are coded against
};

}  // namespace tess::ranslz
