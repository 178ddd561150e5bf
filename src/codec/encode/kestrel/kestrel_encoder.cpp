/*
 * Sets up the Kestrel codec for a compression run and encodes its slices. KestrelSetup fills the
 * lzcoder with the codec's slice size, entropy flags and speed tradeoff. For working levels below
 * 5 it also builds the hasher named by the level's kLevels row, taking over a spare three-table
 * finder of the same working level when one exists. KestrelEncodeSlice sends levels 5 and up to
 * the optimal encoder. Otherwise it parses each 64 KiB half of the slice into KestrelStreams with
 * the hasher KestrelSetup stored, then hands the streams to AssembleKestrelSlice to write and
 * price.
 */
#include "codec/encode/kestrel/kestrel_encoder.h"

#include <algorithm>
#include <cassert>

#include "codec/common/stream_format.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/kestrel/kestrel_assemble.h"
#include "codec/encode/kestrel/kestrel_fast_parse.h"
#include "codec/encode/kestrel/kestrel_lazy_parse.h"
#include "codec/encode/kestrel/kestrel_optimal_encoder.h"
#include "codec/encode/kestrel/kestrel_streams.h"
#include "codec/encode/match/hash_bits.h"
#include "codec/encode/match/looks_like_text.h"

namespace tess {

namespace {

// Distances are capped at 2^30.
constexpr uint32_t kMaxDistance = 1u << 30;

// Per working level: which hasher, the cap on its hash bits (0: none), and
// whether the parse codes delta literals.
struct KestrelLevel {
  int level;
  // kThree is the three-table hasher and kBucket the bucket hasher; kSingle32 and kSingle16 are
  // single-table hashers with 32- and 16-bit entries.
  enum Hasher { kThree, kBucket, kSingle32, kSingle16 } hasher;
  int hash_bits_cap;
  bool delta_literals;
};

// Level 0 has a row here, but KestrelEncodeSlice returns -1 for it before any lookup.
constexpr KestrelLevel kLevels[] = {
    {4, KestrelLevel::kThree, 0, true},       {3, KestrelLevel::kBucket, 20, true},
    {2, KestrelLevel::kSingle32, 19, true},   {1, KestrelLevel::kSingle32, 17, true},
    {0, KestrelLevel::kSingle32, 17, true},   {-1, KestrelLevel::kSingle32, 16, true},
    {-2, KestrelLevel::kSingle16, 14, false}, {-3, KestrelLevel::kSingle16, 13, false},
};

// A linear search that returns null for a level with no row.
const KestrelLevel* FindLevel(int level) {
  for (const KestrelLevel& row : kLevels)
    if (row.level == level) return &row;
  return nullptr;
}

// options.max_offset is used when it lies between 1 and 2^30. Otherwise, such as for 0 or a
// negative value, the limit is 2^30.
uint32_t MaxDistance(const LevelOptions& options) {
  return options.max_offset >= 1 && uint32_t(options.max_offset) <= kMaxDistance ? uint32_t(options.max_offset)
                                                                                 : kMaxDistance;
}

}  // namespace

void KestrelSetup(lzcoder* lz, int32_t codec_id, int32_t src_len, int32_t level, const LevelOptions* options,
                  const uint8_t* src_base, const uint8_t* src_start) {
  assert(src_base && src_start && "src_base && src_start");
  const bool raw = codec_id == kCodecKestrelRaw;
  // For this choice the level is raised to at least 2; the row's cap below may lower the result.
  int hash_bits = ChooseHashBits(src_len, std::max(level, 2), *options, 16, 20, 17, 24);

  lz->codec_id = codec_id;
  lz->slice_size = kSliceSize;
  // Only the entropy codec at level 4 and up asks the driver to also try entropy-only coding.
  lz->try_entropy_only = codec_id == kCodecKestrel && level >= 4;
  lz->encode_flags = 0;
  lz->level = level;
  lz->options = options;
  // The tradeoff is speed_weight / 256 times 0.14 for the raw codec, or times 0.05 otherwise. A
  // weight of 512, for example, gives 0.28 or 0.1.
  lz->speed_tradeoff = float(options->speed_weight) * 0.00390625f * (raw ? 0.14f : 0.05f);
  lz->bounded_chunks = level >= 6;
  lz->decoder_type = kDecoderKestrel;

  int working = level;
  if (raw) {
    lz->entropy_flags = 0x80;
  } else {
    lz->entropy_flags = level >= 5 ? 0xDF : 0xCD;
    // The entropy codec clamps the working level to -3, while the raw codec keeps its level, so a
    // raw level below -3 finds no row.
    working = std::max(level, -3);
  }
  if (working >= 5) return;  // the optimal levels use match tables instead
  const KestrelLevel* row = FindLevel(working);
  if (!row) return;  // KestrelRaw below -3: no hasher, every slice gives up

  int hash_len = 4;
  // Text-like sources over 16 KiB at levels -2 to 3 hash 6 bytes instead of 4.
  if (src_len > 0x4000 && level >= -2 && level <= 3 && LooksLikeText(src_start, size_t(src_len))) hash_len = 6;
  // The row's cap applies only when no positive hash_bits_override is set.
  if (row->hash_bits_cap && options->hash_bits_override <= 0) hash_bits = std::min(hash_bits, row->hash_bits_cap);

  // A finder of an earlier call at the same working level is taken over:
  // its three-table hasher keeps its tables when their sizes fit (the tables
  // are cleared instead). Any other hasher is built new.
  std::unique_ptr<KestrelMatchFinder> finder;
  auto* spare = dynamic_cast<KestrelMatchFinder*>(lz->spare_hasher.get());
  if (spare && spare->working_level == working && row->hasher == KestrelLevel::kThree) {
    // The spare is released before it is adopted, so the finder has a single owner and
    // spare_hasher is left empty.
    lz->spare_hasher.release();
    finder.reset(spare);
  } else {
    finder = std::make_unique<KestrelMatchFinder>();
  }
  finder->working_level = working;
  bool ok = false;
  switch (row->hasher) {
    case KestrelLevel::kThree:
      ok = InitThreeTableHasher(finder->three, hash_bits, src_base);
      if (ok && src_start > src_base) {
        // Preloading reaches back no further than the smallest of three limits: the bytes before
        // src_start, the max distance, and 0x4000000 (64 Mi).
        uint32_t limit = std::min<uint64_t>({uint64_t(src_start - src_base), MaxDistance(*options), 0x4000000});
        Preload(finder->three, src_base, src_start, limit);
      }
      break;
    case KestrelLevel::kBucket:
      ok = finder->bucket.Init(hash_bits, hash_len, src_base);
      // The bucket hasher inserts from src_start onward, and the level-3 parse advances this
      // cursor.
      finder->bucket_cursor = src_start;
      break;
    case KestrelLevel::kSingle32: ok = finder->single32.Init(hash_bits, hash_len, src_base); break;
    case KestrelLevel::kSingle16: ok = finder->single16.Init(hash_bits, hash_len, src_base); break;
  }
  // Without its tables the codec gives up on every slice.
  if (ok) lz->hasher = std::move(finder);
  // Working levels 2 and below clear bits 0x0C of the flags chosen above; the raw codec's 0x80 has
  // none of them set.
  if (working <= 2) lz->entropy_flags &= ~0x0Cu;
}

int KestrelEncodeSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable* match_table, const uint8_t* src, int32_t n,
                       uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost) {
  *mode = -1;
  *cost = kNoResultCost;
  const int level = lz->level;
  // The optimal levels need the chunk's candidate matches.
  if (level >= 5)
    return match_table ? KestrelOptimalSlice(lz, slots, match_table, src, n, dst, dst_end, start_pos, mode, cost) : -1;
  // These checks use lz->level, not the working level, so the raw codec below -3 also returns -1
  // here.
  if (level == 0 || level < -3 || level > 4) return -1;
  // A slice of 128 bytes or fewer returns n, the same give-up result that AssembleKestrelSlice
  // uses.
  if (n <= 128) return n;
  auto* finder = static_cast<KestrelMatchFinder*>(lz->hasher.get());
  if (!finder) return -1;
  const KestrelLevel* row = FindLevel(level);
  const bool raw = lz->codec_id == kCodecKestrelRaw;
  // Delta literals are used only by the entropy codec, and only at levels whose row allows them
  // (not -2 or -3).
  const bool delta = !raw && row->delta_literals;

  const int32_t initial = start_pos == 0 ? 8 : 0;
  uint8_t* external_literals = nullptr;
  if (raw) {
    // The literal stream is written straight into the payload, behind the
    // initial bytes and its 3-byte length; 8 bytes of over-write follow it.
    if (dst_end - dst < int64_t(initial) + 3 + n + 8) return -1;
    external_literals = dst + initial + 3;
  }
  KestrelStreams s;
  if (!InitKestrelStreams(s, src, uint32_t(n), delta, external_literals)) return -1;

  const LevelOptions& options = *lz->options;
  // The minimum match length is the option's value raised to at least 4.
  const uint32_t min_len = uint32_t(std::max(options.min_match_len, 4));
  const MinLengthTable table = MakeMinLengthTable(raw ? 14 : 10, min_len);
  const uint32_t max_distance = MaxDistance(options);

  // The window is the base of the active hasher; backward extension never reaches before it.
  const uint8_t* window;
  switch (row->hasher) {
    case KestrelLevel::kThree: window = finder->three.base; break;
    case KestrelLevel::kBucket: window = finder->bucket.base; break;
    case KestrelLevel::kSingle32: window = finder->single32.base; break;
    default: window = finder->single16.base; break;
  }
  KestrelParseContext lazy_ctx{&s, &finder->three, window, max_distance, table, min_len};
  FastParseContext fast_ctx{&s, window, max_distance, table, min_len};
  // r is the recent offset as a negative displacement. It starts at -8 and carries from the first
  // half into the second through the parse calls.
  int64_t r = -8;
  // Each parse finds matches only before limit, but appends literals up to end.
  auto parse = [&](const uint8_t* from, const uint8_t* limit, const uint8_t* end) {
    switch (row->hasher) {
      case KestrelLevel::kThree: ParseRange(lazy_ctx, from, limit, end, &r); break;
      case KestrelLevel::kBucket:
        ParseRangeLevel3(fast_ctx, finder->bucket, &finder->bucket_cursor, from, limit, end, &r);
        break;
      case KestrelLevel::kSingle32: ParseRangeGreedy(fast_ctx, finder->single32, level, from, limit, end, &r); break;
      case KestrelLevel::kSingle16: ParseRangeGreedy(fast_ctx, finder->single16, level, from, limit, end, &r); break;
    }
  };

  // First half.
  s.half_start = 0;
  s.far_count = 0;
  // The first half spans up to 64 KiB and skips the initial bytes, and its matches stay 16 bytes
  // short of the slice's end.
  const uint8_t* first_end = src + std::min<int32_t>(n, 0x10000);
  parse(src + initial, std::min(first_end, src + n - 16), first_end);
  // Each half keeps its own far count, and the assembly writes both of them.
  s.far_counts[0] = s.far_count;
  // Second half.
  if (n > 0x10000) {
    // The count is taken before the second half's tokens are added; for a single half it equals
    // the total.
    s.first_half_tokens = s.token_count();
    s.half_start = 0x10000;
    s.far_count = 0;
    parse(src + 0x10000, src + n - 16, src + n);
    s.far_counts[1] = s.far_count;
  } else {
    s.first_half_tokens = s.token_count();
  }
  return AssembleKestrelSlice(cost, mode, dst, dst_end, *lz, slots, s, start_pos);
}

}  // namespace tess
