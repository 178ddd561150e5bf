/*
 * Sets up the Falcon codec on an lzcoder and encodes its slices. The setup picks entropy flags,
 * offset scaling and other options by level, and for the fast levels it also builds the one hasher
 * their row asks for. At levels 5 and above a slice goes to the optimal parse over the driver's
 * match table. At the fast levels the slice is parsed with the hasher kept in lz->hasher, and the
 * streams are then assembled. FalconSetup must run before FalconParseSlice or FalconEncodeSlice,
 * because both read the state it leaves.
 */
#include "codec/encode/falcon/falcon_encoder.h"

#include <algorithm>
#include <cassert>

#include "codec/common/stream_format.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/falcon/falcon_assemble.h"
#include "codec/encode/falcon/falcon_fast_parse.h"
#include "codec/encode/falcon/falcon_optimal.h"
#include "codec/encode/falcon/falcon_streams.h"
#include "codec/encode/match/hash_bits.h"
#include "codec/encode/match/looks_like_text.h"

namespace tess {

namespace {

// Upper bound on match distances: MaxDistance takes options.max_offset only in 1..2^30, so
// max_offset 0 or 2^31 gives 2^30 and 65536 gives 65536.
constexpr uint32_t kMaxDistance = 1u << 30;
// Scaled offset codes (levels above 4).
constexpr uint32_t kEncodeScaledOffsets = 4;
// The scratch holder of the slice streams.
constexpr int kStreamsSlot = 0;

// One fast level's match finder: which hasher, the bucket geometry (unused by the single-table
// hashers) and whether literals are coded as deltas.
struct FalconLevel {
  int level;
  enum Hasher { kBucket, kSingle32, kSingle16 } hasher;
  int bucket_ways;  // bucket hasher: entries per bucket and row
  int bucket_rows;
  bool delta_literals;
};

// Only levels 4 to -3 without 0 have rows, so level 0, levels below -3 and levels 5 and above find
// none.
constexpr FalconLevel kLevels[] = {
    {4, FalconLevel::kBucket, 4, 2, true},     {3, FalconLevel::kBucket, 4, 1, true},
    {2, FalconLevel::kBucket, 2, 1, true},     {1, FalconLevel::kSingle32, 0, 0, true},
    {-1, FalconLevel::kSingle32, 0, 0, true},  {-2, FalconLevel::kSingle16, 0, 0, false},
    {-3, FalconLevel::kSingle16, 0, 0, false},
};

// Linear search; returns null for any level without a row.
const FalconLevel* FindLevel(int level) {
  for (const FalconLevel& row : kLevels)
    if (row.level == level) return &row;
  return nullptr;
}

// The mask is chosen by level band: 7 and up, 5–6, 4, 2–3, and everything below 2, negatives
// included.
uint32_t EntropyFlags(int level) {
  if (level >= 7) return 0xFF;
  if (level >= 5) return 0xDF;
  if (level == 4) return 0xDD;
  if (level >= 2) return 0xCD;
  return 0xC9;
}

uint32_t MaxDistance(const LevelOptions& options) {
  return options.max_offset >= 1 && uint32_t(options.max_offset) <= kMaxDistance ? uint32_t(options.max_offset)
                                                                                 : kMaxDistance;
}

}  // namespace

// Fields are set for every level before the row lookup, so the levels without a row still carry
// their flags, and levels 5 and above need nothing more.
void FalconSetup(lzcoder* lz, int32_t codec_id, int32_t src_len, int32_t level, const LevelOptions* options,
                 const uint8_t* src_base, const uint8_t* src_start) {
  assert(src_base && src_start && "src_base && src_start");
  lz->codec_id = codec_id;
  lz->level = level;
  lz->options = options;
  lz->slice_size = kSliceSize;
  lz->entropy_flags = EntropyFlags(level);
  lz->encode_flags = level > 4 ? kEncodeScaledOffsets : 0;
  // Scaled offsets use only bit value 4, so bit 0 of encode_flags stays clear.
  assert((lz->encode_flags & 1) == 0 && "(lzcoder->encode_flags & 1) == 0");
  lz->speed_tradeoff = SpeedTradeoff(*options, 0.01f);
  lz->try_entropy_only = level >= 3;
  lz->bounded_chunks = level >= 6;
  lz->decoder_type = kDecoderFalcon;

  const FalconLevel* row = FindLevel(level);
  if (!row) return;  // the optimal levels read match tables; 0 and below -3 give up

  const int hash_bits = ChooseHashBits(src_len, level, *options, 16, 20, 17, 24);
  int hash_len = 4;
  // Text over 16384 bytes at levels -2 to 3 hashes 6 bytes instead of 4; level 4 and level -3
  // always use 4.
  if (src_len > 0x4000 && level >= -2 && level <= 3 && LooksLikeText(src_start, size_t(src_len))) hash_len = 6;

  // Only the hasher named by the row is initialised; the other members stay default.
  auto finder = std::make_unique<FalconMatchFinder>();
  bool ok = false;
  switch (row->hasher) {
    case FalconLevel::kBucket:
      ok = finder->bucket.Init(hash_bits, hash_len, src_base, row->bucket_ways, row->bucket_rows);
      // The bucket cursor starts at the stream start, the first position not yet inserted.
      finder->bucket_cursor = src_start;
      break;
    case FalconLevel::kSingle32: ok = finder->single32.Init(hash_bits, hash_len, src_base); break;
    case FalconLevel::kSingle16: ok = finder->single16.Init(hash_bits, hash_len, src_base); break;
  }
  // Without its tables the codec gives up on every slice.
  if (ok) lz->hasher = std::move(finder);
}

bool FalconLevelCodesDeltaLiterals(int level) {
  const FalconLevel* row = FindLevel(level);
  return row && row->delta_literals;
}

// The first slice of a stream starts 8 bytes in, and new-distance matches need at least 4 bytes
// even if the options allow less.
void FalconParseSlice(const lzcoder& lz, FalconStreams& s, bool first_slice) {
  const FalconLevel* row = FindLevel(lz.level);
  auto* finder = static_cast<FalconMatchFinder*>(lz.hasher.get());
  assert(row && finder);
  const LevelOptions& options = *lz.options;
  const FalconParseContext ctx{&s, s.source + (first_slice ? 8 : 0), s.source + s.n, MaxDistance(options),
                               uint32_t(std::max(options.min_match_len, 4))};
  switch (row->hasher) {
    case FalconLevel::kBucket: FalconParseBuckets(ctx, finder->bucket, lz.level, &finder->bucket_cursor); break;
    case FalconLevel::kSingle32: FalconParseGreedy(ctx, finder->single32, lz.level); break;
    case FalconLevel::kSingle16: FalconParseGreedy(ctx, finder->single16, lz.level); break;
  }
}

// Returns the encoded length, or -1 when the slice cannot be encoded this way.
int FalconEncodeSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable* table, const uint8_t* src, int32_t n,
                      uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost) {
  *mode = -1;
  *cost = kNoResultCost;
  // Optimal levels ignore lz->hasher, so a missing table is the only reason they give up here.
  if (lz->level >= 5) {
    // The optimal levels read the candidates the driver collected.
    if (!table) return -1;
    return FalconOptimalSlice(lz, slots, *table, src, n, dst, dst_end, start_pos, mode, cost);
  }
  const FalconLevel* row = FindLevel(lz->level);
  if (!row) return -1;
  // A slice of 128 bytes or fewer returns n without parsing.
  if (n <= 128) return n;
  if (!lz->hasher) return -1;

  FalconStreams s;
  // The streams borrow scratch slot 0, sized for n.
  InitFalconStreams(s, src, uint32_t(n), row->delta_literals, slots->Get(kStreamsSlot, FalconStreamsSize(uint32_t(n))));
  const bool first_slice = start_pos == 0;
  FalconParseSlice(*lz, s, first_slice);
  // Unlike the optimal path, fast levels pass no stats sink to the assembly.
  const FalconAssembleArgs args{lz->entropy_flags, lz->speed_tradeoff, lz->level,
                                (lz->encode_flags & kEncodeScaledOffsets) != 0, first_slice};
  return FalconAssembleSlice(s, dst, dst_end, args, nullptr, mode, cost);
}

}  // namespace tess
