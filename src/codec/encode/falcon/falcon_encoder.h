// The Falcon codec's side of the compressor (codec 8): its setup and its
// slice encoder.
//
// Levels and their match finders:
//   4        bucket hasher, two rows of four entries; lazy, two positions ahead
//   3        bucket hasher, four entries; lazy, one position ahead
//   2        bucket hasher, two entries; the first match found
//   1, -1    single table (32-bit), greedy with skipping
//   -2, -3   single table (16-bit), greedy, raw literals only
//   0, < -3  every slice gives up (the driver stores it)
//   >= 5     the optimal parse over the match table the driver collects
//            (without one every slice gives up)
#pragma once

#include <cstdint>

#include "codec/encode/driver/codec_table.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/falcon/falcon_streams.h"
#include "codec/encode/match/bucket_hasher.h"
#include "codec/encode/match/fast_hashers.h"

namespace tess {

// The hasher a Falcon setup builds; only the one of its level is allocated.
struct FalconMatchFinder : MatchHasher {
  BucketHasher bucket;
  const uint8_t* bucket_cursor = nullptr;  // first position not yet in the buckets
  SingleTableHasher32 single32;
  SingleTableHasher16 single16;
};

void FalconSetup(lzcoder* lz, int32_t codec_id, int32_t src_len, int32_t level, const LevelOptions* options,
                 const uint8_t* src_base, const uint8_t* src_start);

// Parses the slice of the streams (at least 129 bytes) at the fast level
// lz.level into them, from its start or, for the first slice of a stream,
// 8 bytes in. The setup must have built the level's hasher.
void FalconParseSlice(const lzcoder& lz, FalconStreams& s, bool first_slice);

// Whether the fast level codes delta literals (the streams need them).
bool FalconLevelCodesDeltaLiterals(int level);

int FalconEncodeSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable* table, const uint8_t* src, int32_t n,
                      uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost);

}  // namespace tess
