// The Condor codec's side of the compressor (codec 13): its setup and its
// slice encoder.
//
// Levels and their match finders:
//   4        bucket hasher, two rows of four entries; lazy, two positions ahead
//   3        bucket hasher, four entries; lazy, one position ahead
//   2        bucket hasher, two entries; the first match found
//   1        single table (32-bit), the first match found, skipping ahead
//            over data without matches
//   <= 0     every slice gives up (the driver stores or entropy-codes it)
//   >= 5     the optimal parse over the match table (condor_optimal.h)
#pragma once

#include <cstdint>

#include "codec/encode/driver/codec_table.h"
#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/match/bucket_hasher.h"
#include "codec/encode/match/fast_hashers.h"

namespace tess {

// The hasher a Condor setup builds; only the one of its level is allocated.
struct CondorMatchFinder : MatchHasher {
  BucketHasher bucket;
  SingleTableHasher32 single;
};

void CondorSetup(lzcoder* lz, int32_t codec_id, int32_t src_len, int32_t level, const LevelOptions* options,
                 const uint8_t* src_base, const uint8_t* src_start);

int CondorEncodeSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable* table, const uint8_t* src, int32_t n,
                      uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost);

}  // namespace tess
