// Which window positions before the first byte to compress a match finder
// takes in ahead of time: sparsely far back, densely just before `first`,
// down to every byte. The level-4 hasher and the level-5 bucket finder
// sample the same positions.
//
// With preload_len = first - start (cut to limit, the far end moving up),
// step = max(preload_len >> 18, 2) and count = (preload_len >> 1) / step:
// while count lasts, positions advance by step; then step halves (at least
// 1) and count becomes the rest of the window over step, halved again while
// step is above 1; this repeats until a position reaches `first`.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace tess {

// Calls visit(p) for every sampled position p in [start, first), in order,
// and returns the position after the last sample (at or past first).
template <class Visit>
const uint8_t* ForEachPreloadSample(const uint8_t* start, const uint8_t* first, int64_t limit, Visit&& visit) {
  int64_t preload_len = first - start;
  assert(preload_len > 0 && "preload_len > 0");
  const uint8_t* p = start;
  if (preload_len > limit) {
    preload_len = limit;
    p = first - limit;
  }
  int64_t step = std::max<int64_t>(preload_len >> 18, 2);
  int64_t count = (preload_len >> 1) / step;
  for (;;) {
    if (--count <= 0) {
      if (p >= first) break;
      step >>= 1;
      if (step < 1) step = 1;
      assert(step >= 1 && "step >= 1");
      count = (first - p) / step;
      if (step > 1) count >>= 1;
    }
    visit(p);
    p += step;
  }
  return p;
}

}  // namespace tess
