/*
 * Encodes one slice in up to three ways and keeps the cheapest. It first checks that the match
 * table covers the slice and copies the slice's candidate lists into a scratch holder. The quick
 * parse is assembled straight into dst and becomes the result to beat. The literal-only attempt
 * and the optimal parse are then assembled into a heap buffer, and a cheaper one is copied over
 * dst. The optimal parse runs over 64 KiB halves, carrying the recent distance from one half to
 * the next.
 */
#include "codec/encode/kestrel/kestrel_optimal_encoder.h"

#include <algorithm>
#include <cstring>

#include "codec/common/heap_array.h"
#include "codec/common/stream_format.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/kestrel/kestrel_assemble.h"
#include "codec/encode/kestrel/kestrel_initial_parse.h"
#include "codec/encode/kestrel/kestrel_optimal_parse.h"
#include "codec/encode/kestrel/kestrel_price_tables.h"
#include "codec/encode/kestrel/kestrel_streams.h"
#include "codec/encode/kestrel/kestrel_token_writer.h"

namespace tess {

namespace {

// Scratch holders of the optimal slice encoder (holder 2 is the driver's).
constexpr int kCandidateSlot = 3;
constexpr int kStateSlot = 4;
constexpr int kTokenSlot = 5;
constexpr int kPrefixSlot = 6;
constexpr int kCostSlot = 7;

// Caps the distance: a max_offset below 1 or above 2^30 falls back to this value.
constexpr uint32_t kMaxDistance = 1u << 30;

// A length of -1 with kNoResultCost marks no result; best is replaced only by a strictly lower
// cost.
struct Attempt {
  int32_t len = -1;
  int32_t mode = 0;
  float cost = kNoResultCost;
};

// Every byte after the initial ones as a delta literal against distance 8:
// no tokens, no plain literals.
void LiteralOnlyStreams(KestrelStreams& s, const uint8_t* src, int32_t n, int32_t initial) {
  // For the first slice initial is 8, so src[i - 8] never reads before src.
  for (int32_t i = initial; i < n; ++i) *s.delta_cursor++ = uint8_t(src[i] - src[i - 8]);
}

}  // namespace

int KestrelOptimalSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable* table, const uint8_t* src, int32_t n,
                        uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost) {
  *mode = 0;
  *cost = kNoResultCost;
  // Slices of 128 bytes or fewer are never encoded; returning n is the give-up.
  if (n <= 128) return n;
  if (!table) return -1;
  const int64_t table_pos = src - table->base;
  // The slice must lie inside the table's range, otherwise the result is -1.
  if (table_pos < 0 || table_pos + n > int64_t(table->len) + 1) return -1;

  const bool raw = lz->codec_id == kCodecKestrelRaw;
  const LevelOptions& options = *lz->options;
  const int32_t initial = start_pos == 0 ? 8 : 0;
  // The stored variant's literal stream starts at dst + initial + 3, so it needs initial + 3 + n +
  // 8 bytes: a first slice of 1000 bytes needs 1019.
  const int64_t room = dst_end - dst;
  // The stored variant writes its literals straight into the payload.
  if (raw && room < int64_t(initial) + 3 + n + 8) return -1;

  // Holders are sized for the larger of the configured slice size and n.
  const size_t max_slice = std::max<size_t>(lz->slice_size, size_t(n));
  auto* candidates =
      reinterpret_cast<MatchPair*>(slots->Get(kCandidateSlot, max_slice * kMatchPairsPerPosition * sizeof(MatchPair)));
  ReadMatchLists(*table, int32_t(table_pos), n, candidates);

  OptimalSliceInput in;
  in.src = src;
  in.n = n;
  in.start_pos = start_pos;
  in.initial = initial;
  in.candidates = candidates;
  in.max_distance = options.max_offset >= 1 && uint32_t(options.max_offset) <= kMaxDistance
                        ? uint32_t(options.max_offset)
                        : kMaxDistance;
  // in.a sets the floor of the minimum-length table and the shortest far match the optimal parse
  // tries.
  in.a = raw ? 14 : 10;
  // The quick parse never takes matches shorter than 4 bytes.
  const uint32_t min_len = uint32_t(std::max(options.min_match_len, 4));

  // 1. The quick parse, assembled as level 4 would without the multi-array
  // form, straight into dst.
  Attempt best;
  KestrelSliceStats stats;
  {
    KestrelStreams s;
    if (!InitKestrelStreams(s, src, uint32_t(n), !raw, raw ? dst + initial + 3 : nullptr)) return -1;
    InitialParse(in, s, min_len, MakeMinLengthTable(in.a, min_len));
    lzcoder quick;
    quick.codec_id = lz->codec_id;
    quick.level = 4;
    quick.options = lz->options;
    quick.speed_tradeoff = lz->speed_tradeoff;
    quick.entropy_flags = lz->entropy_flags & ~0x10u;
    best.len = AssembleKestrelSlice(&best.cost, &best.mode, &stats, dst, dst_end, quick, slots, s, start_pos);
    // If the quick payload fails or is no shorter than the input, the slice gives up with n and no
    // other attempt runs.
    if (best.len < 0 || best.len >= n) return n;
  }
  // The quick parse's mode picks the literal form of the optimal parse and seeds its statistics.
  const int32_t initial_mode = best.mode;

  // The other attempts are assembled apart; a winner is copied to dst.
  HeapArray<uint8_t> work = HeapArray<uint8_t>::Uninitialized(size_t(room));
  // Without the work buffer, the quick result already in dst is returned.
  if (!work) {
    *mode = best.mode;
    *cost = best.cost;
    return best.len;
  }
  uint8_t* const work_end = work.data() + room;
  // Copies a winner from the work buffer over dst; it is called only for a strictly cheaper
  // result.
  auto take = [&](const Attempt& a) {
    std::memcpy(dst, work.data(), size_t(a.len));
    best = a;
  };

  // 2. Literals only.
  if (!raw && lz->level >= 6 && options.min_match_len < 8) {
    KestrelStreams s;
    if (InitKestrelStreams(s, src, uint32_t(n), true, nullptr)) {
      LiteralOnlyStreams(s, src, n, initial);
      Attempt a;
      a.len = AssembleKestrelSlice(&a.cost, &a.mode, nullptr, work.data(), work_end, *lz, slots, s, start_pos);
      // A literal-only payload wins only if it is shorter than n and cheaper than the best so far.
      if (a.len >= 0 && a.len < n && a.cost < best.cost) take(a);
    }
  }

  // 3. The optimal parse, priced from the quick parse's statistics.
  KestrelPrices prices;
  // The stored variant is parsed without prices, so no statistics are seeded.
  if (!raw) {
    SeedKestrelStats(&stats, *lz, initial_mode);
    PriceTables(stats, &prices);
  }
  KestrelStreams s;
  // If the streams cannot be set up, the best result so far stands.
  if (!InitKestrelStreams(s, src, uint32_t(n), !raw, raw ? work.data() + initial + 3 : nullptr)) {
    *mode = best.mode;
    *cost = best.cost;
    return best.len;
  }
  auto* states = reinterpret_cast<ParseState*>(slots->Get(kStateSlot, (max_slice + 1) * sizeof(ParseState)));
  OptimalTokenArray arr;
  arr.entries = reinterpret_cast<OptimalToken*>(slots->Get(kTokenSlot, (max_slice + 1) * sizeof(OptimalToken)));
  // Every token covers at least one byte.
  arr.capacity = uint32_t(n) + 1;

  OptimalParser parser;
  parser.in = &in;
  parser.states = states;
  if (!raw) parser.costs = reinterpret_cast<int32_t*>(slots->Get(kCostSlot, (max_slice + 17) * sizeof(int32_t)));
  parser.arr = &arr;
  parser.streams = &s;
  // Above level 6 matches of 3 bytes are worth pricing.
  parser.min_len = lz->level > 6 ? uint32_t(std::max(options.min_match_len, 3)) : min_len;
  parser.table = MakeMinLengthTable(in.a, parser.min_len);
  parser.prices = &prices;
  parser.stats = &stats;
  // Mode 0 prices delta literals (mask 0xFF subtracts the byte at the recent distance); otherwise
  // literals are raw and their prices come from running totals in the prefix holder.
  parser.literal_mask = initial_mode == 0 ? 0xFF : 0x00;
  if (!raw && parser.literal_mask == 0)
    parser.literal_prefix = reinterpret_cast<int32_t*>(slots->Get(kPrefixSlot, (max_slice + 1) * sizeof(int32_t)));

  bool parsed = true;
  uint32_t distance = 8;
  // The halves are [initial, 65536) and [65536, n): for n = 100000 the second half covers 34464
  // bytes. The distance left by the first half starts the second.
  for (int half = 0; half < 2 && parsed; ++half) {
    const int32_t first = half == 0 ? initial : 0x10000;
    const int32_t half_end = half == 0 ? std::min(n, 0x10000) : n;
    if (half == 1) {
      if (n <= 0x10000) break;
      s.first_half_tokens = s.token_count();
    }
    s.half_start = uint32_t(half == 0 ? 0 : 0x10000);
    s.far_count = 0;
    HalfEnd end;
    parsed = raw ? KestrelRawParseHalf(parser, first, half_end, int32_t(s.half_start), distance, &end)
                 : OptimalParseHalf(parser, first, half_end, int32_t(s.half_start), distance, &end);
    if (!parsed) break;
    // Bytes from the parse's end to the half end become trailing literals at the final distance.
    AppendLiterals(s, src + end.position, uint32_t(half_end - end.position), -int64_t(end.distance));
    s.far_counts[half] = s.far_count;
    distance = end.distance;
  }
  // A slice with a single half counts all of its tokens as first-half tokens.
  if (n <= 0x10000) s.first_half_tokens = s.token_count();

  if (parsed) {
    KestrelSliceStats reencoded;
    Attempt a;
    a.len = AssembleKestrelSlice(&a.cost, &a.mode, &reencoded, work.data(), work_end, *lz, slots, s, start_pos);
    if (a.len >= 0 && a.len < n && a.cost < best.cost) {
      take(a);
      if (!raw) {
        // Only a winning re-encode of the non-stored variant leaves its statistics and mode for
        // the next slice's prices.
        lz->last_slice_stats.resize(sizeof(reencoded));
        std::memcpy(lz->last_slice_stats.data(), &reencoded, sizeof(reencoded));
        lz->last_slice_mode = a.mode;
      }
    }
  }
  *mode = best.mode;
  *cost = best.cost;
  return best.len;
}

}  // namespace tess
