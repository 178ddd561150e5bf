// Per-level compressor options. Levels fall into three groups (5 and above,
// 4, 3 and below); every codec reads the same table, and what a codec does
// differently per level lives in its own setup.
#pragma once

#include <cstdint>

namespace tess {

struct LevelOptions {
  // Smallest match length for new offsets; values below 4 mean 4.
  int32_t min_match_len;
  // Largest match distance and dictionary preload limit; values outside
  // 1..2^30 mean 2^30.
  int32_t max_offset;
  // Scales speed_tradeoff; 256 is nominal.
  int32_t speed_weight;
  // Sets the block header's checksum flag.
  int32_t use_checksum;
  // Match-finding chunk of the optimal levels.
  int32_t optimal_chunk_len;
  // The optimal levels may build the long-range matcher.
  int32_t use_long_range_matcher;
  // 0: none; 1-100: cap on hash bits; above 100: hash bits forced to value - 100.
  int32_t hash_bits_override;
};

//                                          min  max  speed  csum  optimal_chunk  lrm  hash
constexpr LevelOptions kOptionsOptimal = {0, 0, 256, 0, 0x400000, 1, 0};  // level >= 5
constexpr LevelOptions kOptionsLevel4 = {0, 0, 256, 0, 0x400000, 1, 0};   // level 4
constexpr LevelOptions kOptionsFast = {0, 0, 256, 0, 0x400000, 0, 0};     // level <= 3

// The driver writes no quantum checksums, so no level may ask for them.
static_assert(!kOptionsOptimal.use_checksum && !kOptionsLevel4.use_checksum && !kOptionsFast.use_checksum,
              "quantum checksums are not written");

constexpr const LevelOptions* LevelOptionsFor(int level) {
  return level >= 5 ? &kOptionsOptimal : level == 4 ? &kOptionsLevel4 : &kOptionsFast;
}

}  // namespace tess
