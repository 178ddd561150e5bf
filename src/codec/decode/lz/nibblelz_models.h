// NibbleLZ adaptive models and the rANS decoder that drives them.
//
// Every decision of a NibbleLZ quantum is one rANS operation on the current
// of two 64-bit states: an adaptive bit, a 16- or 8-symbol adaptive
// distribution on a 15-bit scale, or a few raw bits. After each operation the
// current state is renormalised (one 32-bit little-endian word when it fell
// below 2^31) and the two states swap roles, so consecutive operations
// alternate between them.
//
// Model invariants the vector paths rely on. Both symbol-model updates are
// c[j] += (t_j - c[j]) >> 7 with t_j = 8j for j <= s and 8j + K (K = 32729
// for 16 symbols, 32741 for 8) for j > s. The step c -> c + floor((t - c) /
// 128) is non-decreasing in c, and moving the target up by 8 moves the
// result up by at least as much, so gaps c[j+1] - c[j] of 8 or more stay 8 or
// more (they start at 2048 or 4096). Hence c[j] >= 8j, every symbol keeps a
// frequency of at least 8, and the top entry settles at most at K + 8(N-1) -
// 127 (32722, or 32670 for 8 symbols), below c[N] = 32768. So every stored
// c[j] with j < N fits a signed 16-bit lane, the search "largest s with c[s]
// <= y" is the count of entries <= y, and t_j - c[j] always lies within
// [-32722, 32729]: the update is exact in 16-bit lanes with wrap-around.
// Bit-model probabilities stay within (0, 2^bits) for the same kind of
// reason: p >> rate < p and (2^bits - p) >> rate < 2^bits - p.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/common/mem.h"

namespace tess::nibblelz {

// Cumulative frequencies c[0] = 0 ... c[16] = 32768; c[0] and c[16] never
// change. Each model has a 32-byte-aligned slot of its own (64 or 32
// bytes), so its vector loads and stores never straddle a cache line.
struct alignas(32) Model16 {
  uint16_t c[17];
};
struct alignas(32) Model8 {
  uint16_t c[9];
};

inline void ResetModel(Model16& m) {
  for (int j = 0; j <= 16; ++j) m.c[j] = uint16_t(2048 * j);
}
inline void ResetModel(Model8& m) {
  for (int j = 0; j <= 8; ++j) m.c[j] = uint16_t(4096 * j);
}

// --- portable model search and update ---------------------------------------

template <int N>
inline int FindSymbolScalar(const uint16_t* c, uint32_t y) {
  int s = 0;
  for (int j = 1; j < N; ++j) s += c[j] <= y;
  return s;
}

template <int N>
inline void UpdateScalar(uint16_t* c, int s) {
  constexpr int32_t kTop = N == 16 ? 32729 : 32741;
  for (int j = 0; j < N; ++j) {
    int32_t t = 8 * j + (j > s ? kTop : 0);
    c[j] = uint16_t(c[j] + ((t - int32_t(c[j])) >> 7));
  }
}

// --- vector search and update -----------------------------------------------

#if defined(__SSE2__)

inline int FindSymbol16(const uint16_t* c, uint32_t y) {
  const __m128i yv = _mm_set1_epi16(int16_t(y));
  const __m128i gt0 = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)), yv);
  const __m128i gt1 = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8)), yv);
  // Bit j set when c[j] > y; c[16] = 32768 is above every y. c[0] = 0 never is.
  uint32_t above = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(gt0, gt1))) | 0x10000u;
  return __builtin_ctz(above) - 1;
}

inline int FindSymbol8(const uint16_t* c, uint32_t y) {
  const __m128i gt = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)), _mm_set1_epi16(int16_t(y)));
  uint32_t above = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(gt, _mm_setzero_si128()))) | 0x100u;
  return __builtin_ctz(above) - 1;
}

// The update targets t_j by decoded symbol s, one row per s: 8j, plus the
// model's top value on lanes above s. A row load replaces building the
// targets from s.
template <int N>
struct UpdateTargets {
  alignas(16) uint16_t t[N][N];
  constexpr UpdateTargets() : t() {
    constexpr int32_t kTop = N == 16 ? 32729 : 32741;
    for (int s = 0; s < N; ++s)
      for (int j = 0; j < N; ++j) t[s][j] = uint16_t(8 * j + (j > s ? kTop : 0));
  }
};
inline constexpr UpdateTargets<16> kTargets16{};
inline constexpr UpdateTargets<8> kTargets8{};

inline __m128i UpdateLanes(__m128i c, const uint16_t* targets) {
  const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(targets));
  return _mm_add_epi16(c, _mm_srai_epi16(_mm_sub_epi16(t, c), 7));
}

inline void Update16(uint16_t* c, int s) {
  __m128i* p = reinterpret_cast<__m128i*>(c);
  _mm_storeu_si128(p, UpdateLanes(_mm_loadu_si128(p), kTargets16.t[s]));
  _mm_storeu_si128(p + 1, UpdateLanes(_mm_loadu_si128(p + 1), kTargets16.t[s] + 8));
}

inline void Update8(uint16_t* c, int s) {
  __m128i* p = reinterpret_cast<__m128i*>(c);
  _mm_storeu_si128(p, UpdateLanes(_mm_loadu_si128(p), kTargets8.t[s]));
}

#else

inline int FindSymbol16(const uint16_t* c, uint32_t y) { return FindSymbolScalar<16>(c, y); }
inline int FindSymbol8(const uint16_t* c, uint32_t y) { return FindSymbolScalar<8>(c, y); }
inline void Update16(uint16_t* c, int s) { UpdateScalar<16>(c, s); }
inline void Update8(uint16_t* c, int s) { UpdateScalar<8>(c, s); }

#endif

inline int FindSymbol(const Model16& m, uint32_t y) { return FindSymbol16(m.c, y); }
inline int FindSymbol(const Model8& m, uint32_t y) { return FindSymbol8(m.c, y); }
inline void Update(Model16& m, int s) { Update16(m.c, s); }
inline void Update(Model8& m, int s) { Update8(m.c, s); }

// --- the two interleaved states ---------------------------------------------

// Every operation comes in two forms: kChecked reads a word only when four
// payload bytes are left and records a word that was not there in
// `overrun`; the unchecked form is for stretches of decoding that the
// caller has proven to stay inside the payload.
struct Rans {
  uint64_t cur;
  uint64_t other;
  const uint8_t* ip;
  const uint8_t* src_end;
  // Set when a renormalisation needed a word beyond the payload. The state
  // is then left as it was: decoding goes on with meaningless values, never
  // outside its buffers, and the caller fails the quantum at its next check.
  bool overrun;

  // Ends every operation: renormalise the current state, then swap.
  // Branch-free: whether a state needs a word depends on every bit it has
  // given out, a branch on it would be mispredicted often; a mask and a
  // variable shift take the word or leave the state.
  template <bool kChecked>
  [[gnu::always_inline]] void Next() {
    uint64_t take = uint64_t(cur < (uint64_t(1) << 31));
    uint64_t w;
    if constexpr (kChecked) {
      const uint64_t avail = uint64_t(src_end - ip >= 4);
      w = avail ? LoadLE32(ip) : 0;
      overrun |= (take & ~avail) != 0;
      take &= avail;
    } else {
      w = LoadLE32(ip);
    }
    cur = (cur << (32 * take)) | (w & (0 - take));
    ip += 4 * take;
    std::swap(cur, other);
  }

  // n raw bits (0 to 28); a read of zero bits is still an operation.
  template <bool kChecked>
  [[gnu::always_inline]] uint32_t RawBits(uint32_t n) {
    uint32_t v = uint32_t(cur) & ((uint32_t(1) << n) - 1);
    cur >>= n;
    Next<kChecked>();
    return v;
  }

  // Adaptive bit with a probability of 0 on a scale of 2^kBits. Both
  // outcomes are computed and one is selected, without a branch.
  template <bool kChecked, int kBits, int kRate>
  [[gnu::always_inline]] uint32_t Bit(uint16_t& prob) {
    const uint32_t p = prob;
    const uint32_t y = uint32_t(cur) & ((uint32_t(1) << kBits) - 1);
    const uint64_t base = p * (cur >> kBits);
    const uint32_t bit = uint32_t(y >= p);
    const uint64_t mask = 0 - uint64_t(bit);
    const uint64_t x0 = base + y;
    const uint64_t x1 = cur - base - p;
    cur = x0 ^ ((x0 ^ x1) & mask);
    const uint32_t p0 = p + (((uint32_t(1) << kBits) - p) >> kRate);
    const uint32_t p1 = p - (p >> kRate);
    prob = uint16_t(p0 ^ ((p0 ^ p1) & uint32_t(mask)));
    Next<kChecked>();
    return bit;
  }

  template <bool kChecked, typename Model>
  [[gnu::always_inline]] uint32_t Symbol(Model& m) {
    const uint32_t y = uint32_t(cur) & 0x7FFF;
    const int s = FindSymbol(m, y);
    const uint32_t lo = m.c[s];
    cur = (m.c[s + 1] - lo) * (cur >> 15) + (y - lo);
    Update(m, s);
    Next<kChecked>();
    return uint32_t(s);
  }
};

// --- model inventory in the scratch area -------------------------------------

constexpr int kStates = 12;

// Distance of a new short match (lengths 3 and 4), one block per length.
struct ShortDistanceModels {
  Model16 high;
  uint16_t first_bit[16];   // by high-part symbol - 1
  uint16_t second_bit[32];  // by 16 x first bit + high-part symbol - 1
};

// Distance of a new medium or long match: the high-part symbol runs to 30
// through a second model.
struct LongDistanceModels {
  Model16 high[2];
  uint16_t first_bit[31];
  uint16_t second_bit[62];  // by 31 x first bit + high-part symbol - 1
};

// The low five bits of a distance: one bit, then four bits from the model
// that bit selects.
struct LowPartModels {
  Model16 sym[2];
  uint16_t bit;
};

// The lengths of long matches: a symbol by position mod 4 gives values below
// 12 directly; above, models 4 and 5 give an exponent for raw extra bits.
using LengthModels = Model16[6];

struct Models {
  // By pos mod 4; within a set: 16 high-nibble models by the match byte's
  // high nibble, then 16 low-nibble models by its low nibble (used when the
  // high nibbles agree), then 16 low-nibble models by the decoded high nibble.
  Model16 literal[4][48];
  Model16 match_type[8 * kStates];  // by pos mod 8 + 8 x state
  LengthModels long_recent_length;
  LengthModels long_length;
  Model8 short_recent_length[4][4];  // by recent index, pos mod 4
  Model8 medium_length;
  ShortDistanceModels short_distance[2];  // by the length-select bit
  LongDistanceModels long_distance;
  LowPartModels low_part[2];            // by whether the high part is non-zero
  uint16_t is_match[8 * kStates];       // by pos mod 8 + 8 x state; 13 bits, rate 5
  uint16_t length_select[4 * kStates];  // by 4 x state + pos mod 4; 14 bits, rate 4
  uint32_t recent[4];                   // recent match distances, most recent first
};

}  // namespace tess::nibblelz
