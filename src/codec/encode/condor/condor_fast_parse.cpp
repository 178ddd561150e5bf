/*
 * Runs the fast Condor parses. FindMatch tries the seven recent offsets, then the hasher's
 * candidates, and inserts q into the hasher. ParseFast walks the slice, re-checks one or two
 * positions ahead at levels 3 and 4, extends the chosen match backwards, emits a token and inserts
 * the positions the match covers. The shared `cursor` marks the first position not yet inserted,
 * so no position is inserted twice.
 */
#include "codec/encode/condor/condor_fast_parse.h"

#include <algorithm>
#include <type_traits>

#include "codec/common/mem.h"
#include "codec/encode/match/match_rules.h"

namespace tess {

namespace {

// Whether a new distance d pays for a match of l bytes.
inline bool CondorOffsetLengthOk(uint32_t l, uint32_t d) {
  // Longer matches may reach farther: 1 byte below 128, 2 or 3 bytes below 16 KiB, 4 below 128
  // KiB, 5 below 1 MiB, 6 or 7 below 4 MiB, 8 or more at any distance.
  if (l == 0) return false;
  if (l == 1) return d < 128;
  if (l <= 3) return d < 0x4000;
  if (l == 4) return d < 0x20000;
  if (l == 5) return d < 0x100000;
  if (l <= 7) return d < 0x400000;
  return true;
}

template <class Hasher>
FalconMatch FindMatch(const CondorParseContext& ctx, Hasher& h, const uint8_t* q, const uint8_t** cursor) {
  constexpr bool kBuckets = std::is_same_v<Hasher, BucketHasher>;
  const CondorTokenList& list = *ctx.list;
  // Match lengths stop 8 bytes before the slice end.
  const uint8_t* const match_end = ctx.slice_end - 8;
  const uint32_t x = Load32(q);

  FalconMatch recent;
  for (int i = 0; i < kCondorRecentCount; ++i) {
    const uint32_t d = list.recent[i];
    const uint32_t diff = Load32(q - d) ^ x;
    uint32_t len;
    if (diff == 0) {
      len = 4 + MatchLength(q + 4, match_end, d);
    } else {
      // Counts the equal low-order bytes from the xor's trailing zero bits: a diff of 0x00FF0000
      // gives 16 >> 3 = 2 bytes. Lengths below 2 are dropped.
      len = uint32_t(__builtin_ctz(diff)) >> 3;
      if (len < 2) len = 0;
    }
    // Only a strictly longer match replaces the current one, so ties keep the lower recent index.
    if (len > recent.length) recent = {len, d, i};
  }

  auto insert = [&](auto slot) {
    // Inserts q only if it is not in the hasher yet, then moves the cursor past it.
    if (q >= *cursor) {
      h.Insert(q, slot);
      *cursor = q + 1;
    }
  };
  const auto slot = [&] {
    if constexpr (kBuckets)
      return h.Hash(q);
    else
      return h.Index(q);
  }();
  // A recent match of 4 or more bytes is taken without searching the hasher, but q is still
  // inserted.
  if (recent.length >= 4) {
    insert(slot);
    return recent;
  }

  const uint32_t p = uint32_t(q - h.base);
  FalconMatch best;
  auto consider = [&](uint32_t d) {
    if (d >= ctx.max_distance) return;
    // A candidate distance below 8 is measured at distance 8 instead. Distances reaching before
    // the hasher's base are dropped.
    d = std::max<uint32_t>(d, 8);
    if (d > uint64_t(q - h.base)) return;
    const uint32_t len = Load32(q - d) == x ? 4 + MatchLength(q + 4, match_end, d) : 0;
    if (len >= ctx.min_len && CondorOffsetLengthOk(len, d) && FalconBetterMatch(len, d, best.length, best.distance))
      best = {len, d, -1};
  };
  if constexpr (kBuckets) {
    for (int k = 0; k < h.Candidates(); ++k) {
      const uint32_t e = h.Entry(slot, k);
      // The top 6 bits are a tag, and a tag mismatch skips the entry. The distance is taken modulo
      // the position mask.
      if ((e >> 26) != slot.tag) continue;
      consider((p - (e & BucketHasher::kPositionMask)) & BucketHasher::kPositionMask);
    }
  } else {
    // One untagged entry: the distance modulo 2^32.
    consider(p - h.table[slot]);
  }
  insert(slot);
  return FalconKeepHashMatch(recent.length, best.length, best.distance) ? best : recent;
}

template <class Hasher>
void ParseFast(const CondorParseContext& ctx, Hasher& h, int level) {
  CondorTokenList& list = *ctx.list;
  const uint8_t* const scan_end = ctx.slice_end - 16;
  const uint8_t* cur = ctx.from;
  const uint8_t* lit_start = cur;
  const uint8_t* cursor = cur;
  uint32_t misses = 0;
  auto find = [&](const uint8_t* q) { return FindMatch(ctx, h, q, &cursor); };

  while (cur < scan_end) {
    FalconMatch m = find(cur);
    if (m.length < 2) {
      if (level == 1) {
        misses += 1;
        // At level 1 the step grows by 1 every 32 misses, up to 12: misses 1 to 31 step 1, 32 to
        // 63 step 2, 64 steps 3.
        cur += std::min<uint32_t>(misses / 32 + 1, 12);
      } else {
        cur += 1;
      }
      continue;
    }
    if (level >= 3) {
      for (;;) {
        if (cur + 1 >= scan_end) break;
        const FalconMatch m1 = find(cur + 1);
        // Moves one position ahead when m1 scores at least 5 above m, then repeats the check from
        // there.
        if (m1.length >= 2 && LazyScore(m1) - LazyScore(m) - 4 >= 1) {
          cur += 1;
          m = m1;
          continue;
        }
        // The two-ahead check runs only at level 4, never for a 2-byte match, and needs a gain of
        // at least 8.
        if (level < 4 || m.length == 2 || cur + 2 >= scan_end) break;
        const FalconMatch m2 = find(cur + 2);
        if (m2.length >= 2 && LazyScore(m2) - LazyScore(m) - 4 >= 4) {
          cur += 2;
          m = m2;
          continue;
        }
        break;
      }
    }
    // May move cur back into the pending literals and lengthen the match to match.
    ExtendMatchBackwards(h.base, cur, lit_start, m.distance, m.length);
    // Recent index i is stored as -i, so index 0 becomes offset 0; new distances stay positive.
    const int32_t offset = m.recent >= 0 ? -m.recent : int32_t(m.distance);
    CondorAddToken(list, uint32_t(lit_start - list.source), uint32_t(cur - lit_start), m.length, offset);
    const uint8_t* const match_start = cur;
    cur += m.length;
    lit_start = cur;
    misses = 0;
    // Inserts the covered positions that are not in the hasher yet, so later matches can reach
    // them.
    for (const uint8_t* q = std::max(cursor, match_start); q < cur; ++q) {
      if constexpr (std::is_same_v<Hasher, BucketHasher>)
        h.Insert(q, h.Hash(q));
      else
        h.Insert(q, h.Index(q));
    }
    cursor = std::max(cursor, cur);
  }
  // The bytes from lit_start to the slice end become trailing literals.
  CondorFinishTokens(list, uint32_t(lit_start - list.source));
}

}  // namespace

FalconMatch CondorFindMatch(const CondorParseContext& ctx, BucketHasher& h, const uint8_t* q, const uint8_t** cursor) {
  return FindMatch(ctx, h, q, cursor);
}

FalconMatch CondorFindMatch(const CondorParseContext& ctx, SingleTableHasher32& h, const uint8_t* q,
                            const uint8_t** cursor) {
  return FindMatch(ctx, h, q, cursor);
}

void CondorParseFast(const CondorParseContext& ctx, SingleTableHasher32& h, int level) { ParseFast(ctx, h, level); }

void CondorParseFast(const CondorParseContext& ctx, BucketHasher& h, int level) { ParseFast(ctx, h, level); }

}  // namespace tess
