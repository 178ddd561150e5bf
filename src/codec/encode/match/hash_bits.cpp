/*
 * Picks a hash table's bit count: the length's rounded log2, clamped to the level's bounds, then
 * changed by the options' override.
 */
#include "codec/encode/match/hash_bits.h"

#include <algorithm>
#include <bit>

namespace tess {

int RoundLog2(int32_t len) {
  uint32_t pattern = std::bit_cast<uint32_t>(float(len));
  return int((pattern + 0x257D86u) >> 23) - 127;
}

int ChooseHashBits(int32_t src_len, int level, const LevelOptions& options, int lo1, int hi1, int lo2, int hi2) {
  int bits = RoundLog2(src_len);
  if (level > 2) {
    bits = std::clamp(bits, lo2, hi2);
  } else {
    bits = std::clamp(bits - 1, lo1, hi1);
  }
  int override_bits = options.hash_bits_override;
  // 1 to 100 only caps the bits (then 12..26); above 100 sets them, so 120 gives 20.
  if (override_bits >= 1 && override_bits <= 100) {
    bits = std::clamp(std::min(bits, override_bits), 12, 26);
  } else if (override_bits > 100) {
    bits = std::clamp(override_bits - 100, 8, 28);
  }
  return bits;
}

}  // namespace tess
