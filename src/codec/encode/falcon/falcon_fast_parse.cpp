#include "codec/encode/falcon/falcon_fast_parse.h"

#include <algorithm>

#include "codec/common/mem.h"
#include "codec/encode/falcon/falcon_match_rules.h"
#include "codec/encode/match/match_rules.h"

namespace tess {

namespace {

// Literals pending for more than this many bytes make short matches less
// attractive: the recent 2-byte match is dropped and new distances need 5.
constexpr int64_t kLongLiteralRun = 55;

// How far ahead of the positions a match covers their buckets are fetched.
constexpr int kInsertAhead = 16;

inline int64_t OffsetField(const FalconMatch& m) { return m.recent >= 0 ? -int64_t(m.recent) : int64_t(m.distance); }

// ---- levels 2 to 4 ---------------------------------------------------------

FalconMatch FindMatch(const FalconParseContext& ctx, BucketHasher& h, const uint8_t* q, const uint8_t* lit_start,
                      const uint8_t** cursor) {
  const FalconStreams& s = *ctx.streams;
  const uint8_t* const match_end = ctx.slice_end - 8;
  const uint32_t x = Load32(q);
  const BucketHasher::Slot slot = h.Hash(q);
  // The next positions are usually examined next: their buckets are on the
  // way while this one is searched.
  h.Prefetch(h.Hash(q + 4));

  FalconMatch recent;
  for (int i = 0; i < 3; ++i) {
    const uint32_t d = s.recent[i];
    const uint32_t diff = Load32(q - d) ^ x;
    uint32_t len;
    if (diff == 0) {
      len = 4 + MatchLength(q + 4, match_end, d);
    } else {
      len = uint32_t(__builtin_ctz(diff)) >> 3;
      if (len < 2) len = 0;
    }
    if (len > recent.length) recent = {len, d, i};
  }
  auto insert = [&] {
    h.Insert(q, slot);
    if (*cursor <= q) *cursor = q + 1;
  };
  if (recent.length >= 4) {
    insert();
    return recent;
  }

  uint32_t min_len = ctx.min_len;
  if (q - lit_start > kLongLiteralRun) {
    if (recent.length <= 2) recent = FalconMatch{};
    min_len = std::max<uint32_t>(min_len, 5);
  }
  const uint32_t p = uint32_t(q - h.base);
  FalconMatch best;
  for (uint32_t tags = h.TagMatches(slot); tags != 0; tags &= tags - 1) {
    const uint32_t e = h.Entry(slot, __builtin_ctz(tags));
    uint32_t d = (p - (e & BucketHasher::kPositionMask)) & BucketHasher::kPositionMask;
    if (d >= ctx.max_distance) continue;
    d = std::max<uint32_t>(d, 8);
    if (d > uint64_t(q - h.base)) continue;
    // The first 8 bytes lie before match_end, so one 8-byte compare measures
    // every match shorter than 8; a mismatch at or before best.length ends
    // the candidate whether it is found by the byte at best.length or by the
    // full length.
    const uint64_t diff = Load64(q) ^ Load64(q - d);
    if (uint32_t(diff) != 0) continue;
    uint32_t len;
    if (diff != 0) {
      len = uint32_t(__builtin_ctzll(diff)) >> 3;
    } else {
      if (best.length >= 8 && q[best.length] != q[int64_t(best.length) - d]) continue;
      len = 8 + MatchLength(q + 8, match_end, d);
    }
    // len > best.length, len >= min_len, FalconOffsetLengthOk and
    // FalconBetterMatch (whose equal-length case cannot arise here), taken
    // without branches: which candidate wins is not predictable.
    const bool take = (len > best.length) & (len >= min_len) & FalconOffsetLengthOkFrom4(len, d) &
                      ((len > best.length + 1) | (best.distance >= (d >> 7)));
    best.length = take ? len : best.length;
    best.distance = take ? d : best.distance;
  }
  insert();
  if (FalconKeepHashMatch(recent.length, best.length, best.distance)) return {best.length, best.distance, -1};
  return recent;
}

}  // namespace

void FalconParseBuckets(const FalconParseContext& ctx, BucketHasher& h, int level, const uint8_t** cursor) {
  FalconStreams& s = *ctx.streams;
  const uint8_t* const scan_end = ctx.slice_end - 16;
  const uint8_t* cur = ctx.from;
  const uint8_t* lit_start = cur;
  *cursor = cur;
  auto find = [&](const uint8_t* q) { return FindMatch(ctx, h, q, lit_start, cursor); };

  while (cur < scan_end) {
    FalconMatch m = find(cur);
    if (m.length < 2) {
      cur += 1;
      continue;
    }
    if (level >= 3) {
      for (;;) {
        if (cur + 1 >= scan_end) break;
        const FalconMatch m1 = find(cur + 1);
        if (m1.length >= 2 && LazyScore(m1) - LazyScore(m) - 4 >= 1) {
          cur += 1;
          m = m1;
          continue;
        }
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
    ExtendMatchBackwards(h.base, cur, lit_start, m.distance, m.length);
    // At the slice start recent offsets 0 and 1 are equal; a recent-0 match
    // right behind the previous one is then written as recent offset 1.
    if (m.recent == 0 && cur == lit_start && s.recent[0] == s.recent[1]) m.recent = 1;
    FalconWriteToken(s, lit_start, uint32_t(cur - lit_start), m.length, OffsetField(m));
    cur += m.length;
    lit_start = cur;
    // The buckets of the positions to insert, and of the next ones to
    // examine, are fetched kInsertAhead positions early.
    const uint8_t* const ahead_end = cur < scan_end ? cur + std::min<int64_t>(kInsertAhead, scan_end - cur) : scan_end;
    for (const uint8_t* q = *cursor; q < ahead_end && q - *cursor < kInsertAhead; ++q) h.Prefetch(h.Hash(q));
    for (const uint8_t* q = *cursor; q < cur; ++q) {
      if (ahead_end - q > kInsertAhead) h.Prefetch(h.Hash(q + kInsertAhead));
      h.Insert(q, h.Hash(q));
    }
    if (*cursor < cur) *cursor = cur;
  }
  FalconFinishLiterals(s, lit_start, ctx.slice_end);
}

namespace {

// ---- levels 1 and -1 to -3 ---------------------------------------------------

template <class Hasher>
void ParseGreedy(const FalconParseContext& ctx, Hasher& h, int level) {
  FalconStreams& s = *ctx.streams;
  constexpr bool kModular = sizeof(h.table[0]) == 2;  // 16-bit entries: distances modulo 65536
  const bool level1 = level == 1;
  const uint32_t counter_start = level1 ? 32 : 16;
  const int step_shift = level1 ? 5 : 4;
  const uint8_t* const scan_end = ctx.slice_end - 16;
  const uint8_t* const match_end = ctx.slice_end - 8;
  const uint8_t* cur = ctx.from;
  const uint8_t* lit_start = cur;
  uint32_t counter = counter_start;

  while (cur < scan_end) {
    const uint32_t x = Load32(cur);
    const uint32_t p = uint32_t(cur - h.base);
    const uint32_t index = h.Index(cur);
    uint32_t d = p - uint32_t(h.table[index]);
    if (kModular) d &= 0xFFFF;
    h.Insert(cur, index);

    FalconMatch m;
    const uint8_t* at = cur;
    if (level1) {
      for (int i = 1; i <= 2 && m.length == 0; ++i) {
        const uint32_t r = s.recent[i];
        if (Load16(cur) == Load16(cur - r)) m = {2 + MatchLength(cur + 2, match_end, r), r, i};
      }
    }
    if (m.length == 0) {
      const uint32_t r = s.recent[0];
      if (((Load32(cur + 1) ^ Load32(cur + 1 - r)) & 0xFFFFFF) == 0) {
        at = cur + 1;
        m = {3 + MatchLength(cur + 4, match_end, r), r, 0};
      }
    }
    if (m.length == 0) {
      if (d >= 8 && d < ctx.max_distance && d <= p) {
        if (Load32(cur - d) == x) m = {4 + MatchLength(cur + 4, match_end, d), d, -1};
      } else if (Load32(cur - 8) == x) {
        m = {4 + MatchLength(cur + 4, match_end, 8), 8, -1};
      }
    }
    if (m.length == 0) {
      counter += 1;
      cur += counter >> step_shift;
      continue;
    }
    cur = at;
    ExtendMatchBackwards(h.base, cur, lit_start, m.distance, m.length);
    FalconWriteToken(s, lit_start, uint32_t(cur - lit_start), m.length, OffsetField(m));
    const uint8_t* start = cur;
    cur += m.length;
    lit_start = cur;
    counter = counter_start;
    if (level1)
      for (uint32_t i = 1; i < m.length; i *= 2) h.Insert(start + i, h.Index(start + i));
  }
  FalconFinishLiterals(s, lit_start, ctx.slice_end);
}

}  // namespace

void FalconParseGreedy(const FalconParseContext& ctx, SingleTableHasher32& h, int level) { ParseGreedy(ctx, h, level); }

void FalconParseGreedy(const FalconParseContext& ctx, SingleTableHasher16& h, int level) { ParseGreedy(ctx, h, level); }

}  // namespace tess
