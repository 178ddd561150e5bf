/*
 * Damaged copies are made one after another from a single generator, so a given seed always gives
 * the same copies and the same count.
 */
#include "support/slice_corruption.h"

#include <gtest/gtest.h>

namespace tess_test {

size_t DecodeCorruptedCopies(SliceDecoder decoder, const Bytes& prefix, size_t n, const Bytes& payload, int mode,
                             size_t count, uint32_t seed) {
  SliceRng rng(seed);
  size_t decoded = 0;
  for (size_t i = 0; i < count; ++i) {
    Bytes bad = payload;
    const uint32_t changes = 1 + rng.Below(4);
    // Positions can repeat and a new byte can equal the old one, so a copy may differ in fewer
    // bytes than `changes`.
    for (uint32_t k = 0; k < changes; ++k) bad[rng.Below(uint32_t(bad.size()))] = uint8_t(rng.Next());
    const int32_t r = DecodeOneSlice(decoder, prefix, n, bad, mode).result;
    EXPECT_TRUE(r == -1 || r == int32_t(bad.size())) << r;
    decoded += r != -1;
  }
  return decoded;
}

}  // namespace tess_test
