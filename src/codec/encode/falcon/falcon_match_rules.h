// How the Falcon parsers weigh matches against each other.
#pragma once

#include <cstdint>

namespace tess {

inline uint32_t FloorLog2(uint32_t v) { return v ? 31 - uint32_t(__builtin_clz(v)) : 0; }

// A match found by the Falcon parsers: `recent` is the recent-offset index
// 0..2, or -1 for a new distance.
struct FalconMatch {
  uint32_t length = 0;
  uint32_t distance = 0;
  int recent = -1;
};

// 4 x length, less the bits a new distance costs; a recent offset is free.
inline int32_t LazyScore(const FalconMatch& m) {
  return 4 * int32_t(m.length) - (m.recent < 0 ? int32_t(FloorLog2(m.distance)) + 3 : 0);
}

// Whether a new distance d pays for a match of l bytes: 3 bytes need
// d < 0x4000, 4 need d < 0x20000, 5 need d < 0x100000, 6 and 7 need
// d < 0x400000; 8 and more go anywhere.
inline bool FalconOffsetLengthOk(uint32_t l, uint32_t d) {
  if (l <= 2) return false;
  if (l == 3) return d < 0x4000;
  if (l == 4) return d < 0x20000;
  if (l == 5) return d < 0x100000;
  if (l <= 7) return d < 0x400000;
  return true;
}

// FalconOffsetLengthOk for l >= 4, without branches.
inline bool FalconOffsetLengthOkFrom4(uint32_t l, uint32_t d) {
  static constexpr uint32_t kLimit[8] = {0, 0, 0, 0, 0x20000, 0x100000, 0x400000, 0x400000};
  return (l >= 8) | (d < kLimit[l & 7]);
}

// Whether (l1, d1) is preferred to (l2, d2): longer wins; at equal length
// the nearer; one byte longer wins unless its distance is over 128 times
// the other's.
inline bool FalconBetterMatch(uint32_t l1, uint32_t d1, uint32_t l2, uint32_t d2) {
  if (l1 < l2) return false;
  if (l1 == l2) return d1 < d2;
  if (l1 == l2 + 1) return d2 >= (d1 >> 7);
  return true;
}

// Whether a searched match (l, d) is kept over a recent-offset match of r
// bytes.
inline bool FalconKeepHashMatch(uint32_t r, uint32_t l, uint32_t d) {
  if (r > 1 && (r + 1 >= l || (r + 2 >= l && d > 1023) || (r + 3 >= l && d > 0xFFFF))) return false;
  return true;
}

// Extends the match at cur backward over the pending literals from
// lit_start while the source byte before it is still inside the window.
inline void ExtendMatchBackwards(const uint8_t* window, const uint8_t*& cur, const uint8_t* lit_start, uint32_t d,
                                 uint32_t& length) {
  while (cur > lit_start && uint64_t(cur - window) > d && cur[-1] == cur[-1 - int64_t(d)]) {
    cur -= 1;
    length += 1;
  }
}

}  // namespace tess
