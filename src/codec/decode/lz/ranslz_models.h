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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/common/mem.h"

namespace tess::ranslz {

template <int N, int kLookupShift, uint32_t kBonus>
struct FrequencyModel {
  static constexpr int kSymbols = N;
  static constexpr int kBuckets = 32768 >> kLookupShift;

  uint16_t c[N + 1];
  uint16_t count[N];
  uint16_t lookup[kBuckets + 1];  // the last one is spare, see RebuildLookup
  uint32_t countdown;

  // Bucket b starts at y = b << kLookupShift, inside the largest symbol s
  // with c[s] <= y, that is with b >= ceil(c[s] / 2^kLookupShift). Each
  // symbol marks the first bucket it starts; a running maximum then carries
  // it over the buckets up to the next symbol's. Branch-free: the bucket
  // counts per symbol vary at every rescale, a loop over them would be
  // mispredicted.
  void RebuildLookup() {
    constexpr uint32_t kRound = (uint32_t(1) << kLookupShift) - 1;
    for (auto& l : lookup) l = 0;
    // c[s] < 32768 for s < N, so the mark lands at most in the spare bucket.
    for (int s = 1; s < N; ++s) lookup[(uint32_t(c[s]) + kRound) >> kLookupShift] = uint16_t(s);
    static_assert(kBuckets % 8 == 0 && N <= INT16_MAX);
#if defined(__SSE2__)
    // The running maximum eight buckets at a time: a prefix maximum inside
    // the vector in three shifted steps, then the maximum carried over from
    // the previous eight (its last lane, broadcast).
    __m128i carry = _mm_setzero_si128();
    for (int b = 0; b < kBuckets; b += 8) {
      __m128i* p = reinterpret_cast<__m128i*>(lookup + b);
      __m128i x = _mm_loadu_si128(p);
      x = _mm_max_epi16(x, _mm_slli_si128(x, 2));
      x = _mm_max_epi16(x, _mm_slli_si128(x, 4));
      x = _mm_max_epi16(x, _mm_slli_si128(x, 8));
      x = _mm_max_epi16(x, carry);
      _mm_storeu_si128(p, x);
      carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF);
    }
#else
    uint16_t run = 0;
    for (int b = 0; b < kBuckets; ++b) {
      run = lookup[b] > run ? lookup[b] : run;
      lookup[b] = run;
    }
#endif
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
    if (--countdown == 0) [[unlikely]]
      Rescale(s);
  }

  // Once in 1,024 uses: kept out of line, away from the decode loop.
  [[gnu::noinline, gnu::cold]] void Rescale(int s) {
    countdown = 1024;
    count[s] = uint16_t(count[s] + kBonus);
    uint32_t sum = 0;
    int i = 0;
#if defined(__SSE2__)
    // Eight counters at a time: their running sum as a prefix sum inside the
    // vector plus the sum carried over, in 16-bit lanes (every partial sum
    // is at most the total, 32,769); the halved sum c + S as the rounded-up
    // average minus the rounding bit, which never leaves 16 bits either.
    __m128i carry = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    for (; i + 8 <= N; i += 8) {
      __m128i* pc = reinterpret_cast<__m128i*>(count + i);
      __m128i* pf = reinterpret_cast<__m128i*>(c + i + 1);
      __m128i x = _mm_loadu_si128(pc);
      x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
      x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
      x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
      x = _mm_add_epi16(x, carry);
      const __m128i f = _mm_loadu_si128(pf);
      _mm_storeu_si128(pf, _mm_sub_epi16(_mm_avg_epu16(f, x), _mm_and_si128(_mm_xor_si128(f, x), one)));
      _mm_storeu_si128(pc, one);
      carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF);
    }
    sum = uint32_t(_mm_cvtsi128_si32(carry)) & 0xFFFF;
#endif
    for (; i < N; ++i) {
      sum += count[i];
      c[i + 1] = uint16_t((c[i + 1] + sum) >> 1);
      count[i] = 1;
    }
    RebuildLookup();
  }
};

// Buckets of 32 (commands) and 128 (distances) values of y: finer than the
// spread of most symbols, so the forward search rarely takes a step, and
// small enough to rebuild at each rescale for little.
using CommandModel = FrequencyModel<300, 5, 725>;
using DistanceModel = FrequencyModel<40, 7, 985>;
using DistanceBitsModel = FrequencyModel<21, 7, 1004>;

// The two states and the payload cursor. Every operation comes in two
// forms: kChecked reads a word only when two payload bytes are left and
// records a word that was not there in `overrun`; the unchecked form is for
// stretches of decoding that the caller has proven to stay inside the
// payload.
struct Rans {
  uint32_t cur;
  uint32_t other;
  const uint8_t* ip;
  const uint8_t* src_end;
  // Set when a renormalisation or a direct word needed bytes beyond the
  // payload; decoding goes on with meaningless values inside its buffers
  // until the caller fails the quantum at its next check.
  bool overrun;

  // Renormalises the current state and swaps. Branch-free: whether a state
  // needs a word is close to a coin toss, so a branch on it would be
  // mispredicted often; a mask and a variable shift take the word or leave
  // the state.
  template <bool kChecked>
  void Next() {
    uint32_t take = uint32_t(cur < 0x10000);
    uint32_t w;
    if constexpr (kChecked) {
      const uint32_t avail = uint32_t(src_end - ip >= 2);
      w = avail ? LoadLE16(ip) : 0;
      overrun |= (take & ~avail) != 0;
      take &= avail;
    } else {
      w = LoadLE16(ip);
    }
    cur = (cur << (16 * take)) | (w & (0u - take));
    ip += 2 * take;
    std::swap(cur, other);
  }

  // n raw bits (0 to 15); a read of zero bits is still an operation.
  template <bool kChecked>
  uint32_t RawBits(uint32_t n) {
    const uint32_t v = cur & ((uint32_t(1) << n) - 1);
    cur >>= n;
    Next<kChecked>();
    return v;
  }

  // A 16-bit payload word taken as it is, outside both states.
  template <bool kChecked>
  uint32_t DirectWord() {
    if (kChecked && src_end - ip < 2) {
      overrun = true;
      return 0;
    }
    const uint32_t v = LoadLE16(ip);
    ip += 2;
    return v;
  }

  template <bool kChecked, typename Model>
  uint32_t Symbol(Model& m) {
    const uint32_t y = cur & 0x7FFF;
    const int s = m.Find(y);
    const uint32_t lo = m.c[s];
    cur = (m.c[s + 1] - lo) * (cur >> 15) + (y - lo);
    m.Update(s);
    Next<kChecked>();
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
