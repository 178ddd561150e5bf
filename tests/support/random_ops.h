// The random choices behind the NibbleLZ and RansLZ writers' random
// operation lists: uniform values, values spread over bit widths (so that
// short and long ones are both common) and text-like literal bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tess_test {

class RandomOpSource {
 public:
  explicit RandomOpSource(uint32_t seed) : rng_(seed) {}

  uint32_t Next() { return rng_(); }
  // A value in [lo, hi].
  uint64_t Uniform(uint64_t lo, uint64_t hi) { return lo + uint64_t(rng_()) % (hi - lo + 1); }
  // A value in [lo, hi] whose distance from lo has a uniformly chosen bit width.
  uint64_t Spread(uint64_t lo, uint64_t hi) {
    const uint64_t width = Uniform(0, BitWidth(hi - lo));
    const uint64_t v = width == 0 ? 0 : (uint64_t(1) << (width - 1)) + Uniform(0, (uint64_t(1) << (width - 1)) - 1);
    return std::min(hi, lo + v);
  }
  uint8_t TextByte() {
    static const char kAlphabet[] = "etaoin shrdlucmfwypETAOIN,.01";
    return uint8_t(kAlphabet[rng_() % (sizeof(kAlphabet) - 1)]);
  }

 private:
  static uint64_t BitWidth(uint64_t v) { return v == 0 ? 0 : 64 - uint64_t(__builtin_clzll(v)); }
  std::mt19937 rng_;
};

// Text of eight short words with a random byte now and then, at least
// min_size bytes: what a greedy matcher compresses well.
inline std::vector<uint8_t> WordText(size_t min_size, uint32_t seed) {
  std::vector<uint8_t> data;
  std::mt19937 rng(seed);
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, ", "theta. "};
  while (data.size() < min_size) {
    const char* wd = words[rng() % 8];
    data.insert(data.end(), wd, wd + std::strlen(wd));
    if (rng() % 5 == 0) data.push_back(uint8_t(rng()));
  }
  return data;
}

}  // namespace tess_test
