// The Kestrel codec's side of the compressor: its setup (codec 9, and codec
// 11, whose arrays are all stored) and its slice encoder.
//
// Levels and their match finders:
//   4        three-table hasher, lazy parse two positions ahead
//   3        bucket hasher, lazy parse one position ahead
//   2        single table (32-bit), greedy with short recent-offset matches
//   1, -1    single table (32-bit), greedy
//   -2, -3   single table (16-bit), greedy, raw literals only
//   0, < -3  every slice gives up (the driver stores it)
//   >= 5     the optimal parse over the chunk's match table (none: gives up)
#pragma once

#include <cstdint>

#include "codec/encode/driver/codec_table.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/match/bucket_hasher.h"
#include "codec/encode/match/fast_hashers.h"
#include "codec/encode/match/three_table_hasher.h"

namespace tess {

// The hasher a Kestrel setup builds; only the one of the working level is
// allocated.
struct KestrelMatchFinder : MatchHasher {
  int working_level = 0;
  ThreeTableHasher three;
  BucketHasher bucket;
  const uint8_t* bucket_cursor = nullptr;
  SingleTableHasher32 single32;
  SingleTableHasher16 single16;
};

void KestrelSetup(lzcoder* lz, int32_t codec_id, int32_t src_len, int32_t level, const LevelOptions* options,
                  const uint8_t* src_base, const uint8_t* src_start);

int KestrelEncodeSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable* table, const uint8_t* src, int32_t n,
                       uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost);

}  // namespace tess
