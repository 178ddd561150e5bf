/*
 * Sets up the Condor codec on an lzcoder and encodes one slice with it. CondorSetup stores the
 * level's flags and, at levels 1 to 4 only, builds a match finder: a single table at level 1,
 * buckets at levels 2 to 4. CondorEncodeSlice reuses that finder through lz->hasher on every
 * slice, so setup must run first. Levels 5 and above hand the slice and its match table to the
 * optimal encoder. Fast levels parse the slice into a token list and assemble it.
 */
#include "codec/encode/condor/condor_encoder.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "codec/common/stream_format.h"
#include "codec/encode/condor/condor_assemble.h"
#include "codec/encode/condor/condor_fast_parse.h"
#include "codec/encode/condor/condor_optimal.h"
#include "codec/encode/condor/condor_tokens.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/match/hash_bits.h"
#include "codec/encode/match/looks_like_text.h"

namespace tess {

namespace {

// Used as the distance limit when the options give no usable max_offset.
constexpr uint32_t kMaxDistance = 1u << 30;
// Level 1 caps its hash bits at this unless the options override the hash bits.
constexpr int kSingleTableMaxBits = 19;

bool IsFastLevel(int level) { return level >= 1 && level <= 4; }

uint32_t EntropyFlags(int level) {
  // Starts from all flags and removes capabilities as the level drops: level 3 loses multi-array
  // intervals, level 2 also loses multi-array tries, and level 1 also loses tANS.
  uint32_t flags = 0xFF;
  if (level <= 3) flags -= kEntropyMultiArrayIntervals;
  if (level <= 2) flags -= kEntropyTryMultiArray;
  if (level <= 1) flags -= kEntropyTryTans;
  return flags;
}

uint32_t MaxDistance(const LevelOptions& options) {
  // A max_offset of 0, a negative one or one above 2^30 falls back to 2^30; 65536 is used as is.
  return options.max_offset >= 1 && uint32_t(options.max_offset) <= kMaxDistance ? uint32_t(options.max_offset)
                                                                                 : kMaxDistance;
}

}  // namespace

void CondorSetup(lzcoder* lz, int32_t codec_id, int32_t src_len, int32_t level, const LevelOptions* options,
                 const uint8_t* src_base, const uint8_t* src_start) {
  assert(src_base && src_start && "src_base && src_start");
  lz->codec_id = codec_id;
  lz->level = level;
  lz->options = options;
  lz->slice_size = kSliceSize;
  lz->entropy_flags = EntropyFlags(level);
  lz->encode_flags = 0;
  lz->speed_tradeoff = SpeedTradeoff(*options, 0.0025f);
  lz->try_entropy_only = true;
  lz->bounded_chunks = level >= 6;
  lz->decoder_type = kDecoderCondor;
  // Other levels build no hasher; the optimal levels read the match table passed with each slice.
  if (!IsFastLevel(level)) return;

  int hash_bits = ChooseHashBits(src_len, level, *options, 16, 20, 17, 24);
  if (level == 1 && options->hash_bits_override == 0) hash_bits = std::min(hash_bits, kSingleTableMaxBits);
  int hash_len = 4;
  // Text over 16 KiB at levels up to 3 is hashed on 6 bytes instead of 4.
  if (src_len > 0x4000 && level <= 3 && LooksLikeText(src_start, size_t(src_len))) hash_len = 6;

  auto finder = std::make_unique<CondorMatchFinder>();
  bool ok;
  if (level == 1) {
    ok = finder->single.Init(hash_bits, hash_len, src_base);
  } else {
    // Level 2 uses two ways, level 3 four, and level 4 four ways in two rows.
    const int ways = level == 2 ? 2 : 4;
    const int rows = level == 4 ? 2 : 1;
    ok = finder->bucket.Init(hash_bits, hash_len, src_base, ways, rows);
  }
  // Without its tables the codec gives up on every slice.
  if (ok) lz->hasher = std::move(finder);
}

int CondorEncodeSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable* table, const uint8_t* src, int32_t n,
                      uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost) {
  *mode = -1;
  *cost = kNoResultCost;
  if (lz->level >= 5) {
    // Without a match table the optimal levels give up on the slice.
    if (!table) return -1;
    return CondorOptimalSlice(lz, slots, *table, src, n, dst, dst_end, start_pos, mode, cost);
  }
  if (!IsFastLevel(lz->level)) return -1;
  // A slice of 128 bytes or less is not parsed; its length n is returned.
  if (n <= 128) return n;
  // Setup could not build its tables.
  if (!lz->hasher) return -1;
  auto* finder = static_cast<CondorMatchFinder*>(lz->hasher.get());
  const LevelOptions& options = *lz->options;
  const bool first_slice = start_pos == 0;

  CondorTokenList list;
  InitCondorTokens(list, src, uint32_t(n));
  // On the first slice parsing starts at byte 8, so those bytes stay literals; new distances need
  // at least 4 bytes.
  const CondorParseContext ctx{&list, src + (first_slice ? 8 : 0), src + n, MaxDistance(options),
                               uint32_t(std::max(options.min_match_len, 4))};
  if (lz->level == 1) {
    CondorParseFast(ctx, finder->single, 1);
  } else {
    CondorParseFast(ctx, finder->bucket, lz->level);
  }
  const CondorAssembleArgs args{lz->entropy_flags, lz->speed_tradeoff, lz->level, 8, first_slice};
  return CondorAssembleSlice(list, dst, dst_end, args, mode, cost);
}

}  // namespace tess
