// The small rules that every hash-based match search shares: measuring a
// match, the minimum length per distance class, and how two candidate
// matches compare.
#pragma once

#include <cstdint>

#include "codec/common/mem.h"

namespace tess {

// A match of `length` bytes at `distance` bytes back; distance 0 stands for
// the parse's recent offset. A length below 2 means no match.
struct LzMatch {
  uint32_t length = 0;
  uint32_t distance = 0;
};

constexpr uint32_t kNearDistanceMax = 0xFFFF;

// The largest k with q + k <= limit and q[i] == q[i - d] for every i < k.
// Overlapping sources (d < k) compare against bytes of the match itself,
// exactly as the decoder's forward copy will produce them.
inline uint32_t MatchLength(const uint8_t* q, const uint8_t* limit, uint32_t d) {
  const uint8_t* start = q;
  const uint8_t* src = q - d;
  while (limit - q >= 8) {
    uint64_t diff = Load64(q) ^ Load64(src);
    if (diff) return uint32_t(q - start) + uint32_t(__builtin_ctzll(diff) >> 3);
    q += 8;
    src += 8;
  }
  while (q < limit && *q == *src) {
    ++q;
    ++src;
  }
  return uint32_t(q - start);
}

// Minimum match length per distance class, indexed by the number of leading
// zero bits of the 32-bit distance: far matches must pay for their longer
// offsets.
struct MinLengthTable {
  uint32_t min_len[32];
  uint32_t operator()(uint32_t distance) const { return min_len[__builtin_clz(distance)]; }
};

// a = 10 for Kestrel, 14 when every array is stored; m = the smallest length
// for near offsets (at least 4).
inline MinLengthTable MakeMinLengthTable(uint32_t a, uint32_t m) {
  MinLengthTable t;
  for (int i = 0; i < 32; ++i) {
    if (i <= 9)
      t.min_len[i] = 32;  // 2^22 and above
    else if (i <= 11)
      t.min_len[i] = 2 * a - 6;  // 2^20 .. 2^22 - 1
    else if (i <= 15)
      t.min_len[i] = a;  // 2^16 .. 2^20 - 1
    else
      t.min_len[i] = m;  // 1 .. 0xFFFF
  }
  return t;
}

// True when (l1, d1) is preferred to (l2, d2). Equal lengths go to the
// smaller distance; a far match must be 6 bytes longer to beat a near one,
// a near one may be up to 5 bytes shorter than a far one.
inline bool BetterMatch(uint32_t l1, uint32_t d1, uint32_t l2, uint32_t d2) {
  if (l1 == l2) return d1 < d2;
  const bool near1 = d1 <= kNearDistanceMax, near2 = d2 <= kNearDistanceMax;
  if (near1 == near2) return l1 > l2;
  if (!near1) return l1 > l2 + 5;
  return int64_t(l1) >= int64_t(l2) - 5;
}

// Whether a searched match (l, d) is kept over a 2- or 3-byte match of rlen
// bytes at the recent offset: it must be 2 bytes longer, 5 when far.
inline bool KeepHashMatch(uint32_t rlen, uint32_t l, uint32_t d) {
  return rlen < 2 || (rlen + 1 < l && (rlen + 4 < l || d <= kNearDistanceMax));
}

}  // namespace tess
