/*
 * Parses ranges of a slice into KestrelStreams for the fast levels. ParseRangeLevel3 checks two
 * tagged candidates per position in a bucket hasher and looks one position ahead for a better
 * match. After each match it catches the hasher up over the matched bytes through the shared
 * cursor. The greedy parse, instantiated for 32- and 16-bit single tables, takes the first
 * acceptable match at each position; on a miss it skips ahead by a counter that grows, following
 * the level's rules from RulesFor. Both parses extend each match backwards over the pending
 * literals, carry the recent offset through *r_io, and append the remaining literals up to end.
 */
#include "codec/encode/kestrel/kestrel_fast_parse.h"

#include <algorithm>

#include "codec/encode/kestrel/kestrel_lazy_parse.h"
#include "codec/encode/kestrel/kestrel_token_writer.h"

namespace tess {

namespace {

// Backward extension over the pending literals, as at level 4.
inline void ExtendBackwards(const FastParseContext& ctx, const uint8_t*& cur, const uint8_t* lit_start, uint32_t d,
                            uint32_t& length) {
  // Extension stops at the start of the pending literals, or where the source byte would lie
  // before window. For example, with d = 8 and equal bytes behind, cur moves back one byte and the
  // length grows by one for each step.
  while (cur > lit_start && uint64_t(cur - ctx.window) > d && cur[-1] == cur[-1 - int64_t(d)]) {
    cur -= 1;
    length += 1;
  }
}

// ---- level 3 ---------------------------------------------------------------

LzMatch FindBucketMatch(const FastParseContext& ctx, BucketHasher& h, const uint8_t* q, const uint8_t* limit,
                        const uint8_t* lit_start, int64_t r, const uint8_t** cursor) {
  const BucketHasher::Slot slot = h.Hash(q);
  const uint32_t x = Load32(q);
  const uint32_t p = uint32_t(q - h.base);
  const uint32_t at_recent = Load32(q + r);
  // A full 4-byte match at the recent offset is taken at once, without looking in the bucket;
  // distance 0 marks the recent offset.
  if (at_recent == x) {
    LzMatch m{4 + MatchLength(q + 4, limit, uint32_t(-r)), 0};
    h.Insert(q, slot);
    *cursor = q + 1;
    return m;
  }
  // rlen counts the equal low bytes of the two loads. The XOR is nonzero here, so ctz is defined;
  // for example, XOR 0x00FF0000 has 16 trailing zeros, which gives 2 bytes.
  uint32_t rlen = uint32_t(__builtin_ctz(at_recent ^ x)) >> 3;
  uint32_t min_len = ctx.min_len;
  // Once 64 or more literals are pending, recent matches under 3 bytes are dropped and hash
  // matches need one more byte.
  if (q - lit_start >= 64) {
    if (rlen < 3) rlen = 0;
    min_len += 1;
  }
  LzMatch best;
  for (int k = 0; k < 2; ++k) {
    const uint32_t e = h.Entry(slot, k);
    // The top 6 bits of an entry hold its tag and the low 26 bits its position, so an entry with a
    // different tag is skipped.
    if ((e >> 26) != slot.tag) continue;
    // The distance is taken modulo 2^26.
    const uint32_t d = (p - (e & 0x3FFFFFF)) & 0x3FFFFFF;
    // A candidate is skipped when its distance is 8 or less, is at or above the max, reaches
    // before the window, or when its first 4 bytes differ.
    if (d <= 8 || d >= ctx.max_distance || d > p || Load32(q - d) != x) continue;
    const uint32_t len = 4 + MatchLength(q + 4, limit, d);
    // ctx.table(d) sets the minimum length a match needs at distance d.
    if (len >= min_len && len >= ctx.table(d) && BetterMatch(len, d, best.length, best.distance)) best = {len, d};
  }
  // Offset 8 is tried on its own because the bucket candidates skip it, and it wins ties on
  // length.
  if (Load32(q - 8) == x) {
    const uint32_t len = 4 + MatchLength(q + 4, limit, 8);
    if (len >= best.length && len >= min_len) best = {len, 8};
  }
  h.Insert(q, slot);
  *cursor = q + 1;
  // When the hash match is not kept, the result is the recent match of rlen bytes, which may be 0.
  if (!KeepHashMatch(rlen, best.length, best.distance)) best = {rlen, 0};
  return best;
}

// ---- levels 2 .. -3 ----------------------------------------------------------

struct GreedyRules {
  uint32_t counter_start;  // the skip counter after a match and at each half
  uint32_t step_shift;     // a miss advances by counter >> step_shift
  bool short_recent;       // level 2: 2- and 3-byte recent-offset matches
  bool insert_inside;      // level 2: positions start + 1, 2, 4, 8, ... of a match
  bool literal_growth;     // level -3: the counter grows with the pending literals
};

// For example, level 2 starts at 32 and steps 32 >> 5 = 1 byte per miss until the counter reaches
// 64. The other levels start at 16 with shift 4 (or at 8 with shift 3 for level -3), so they also
// begin at 1 byte.
GreedyRules RulesFor(int level) {
  switch (level) {
    case 2: return {32, 5, true, true, false};
    case -3: return {8, 3, false, false, true};
    default: return {16, 4, false, false, false};  // 1, -1, -2
  }
}

template <class Hasher>
void ParseGreedy(FastParseContext& ctx, Hasher& h, int level, const uint8_t* from, const uint8_t* limit,
                 const uint8_t* end, int64_t* r_io) {
  KestrelStreams& s = *ctx.streams;
  const GreedyRules rules = RulesFor(level);
  constexpr bool kModular = sizeof(h.table[0]) == 2;  // 16-bit entries: distances modulo 65536
  int64_t r = *r_io;
  const uint8_t* cur = from;
  const uint8_t* lit_start = from;
  uint32_t counter = rules.counter_start;

  // A range too short to search becomes literals only.
  if (from < limit - 5) {
    while (cur < limit - 6) {
      LzMatch m;
      const uint8_t* at = cur;
      // A recent-offset match of 3 or more bytes one byte ahead comes first;
      // the current position is then neither looked up nor inserted.
      if ((Load32(cur + 1) & 0xFFFFFF) == (Load32(cur + 1 + r) & 0xFFFFFF)) {
        at = cur + 1;
        // The first 3 bytes already match at cur + 1, so extension starts at cur + 4.
        m = {3 + MatchLength(cur + 4, limit, uint32_t(-r)), 0};
      } else {
        const uint32_t x = Load32(cur);
        const uint32_t p = uint32_t(cur - h.base);
        const uint32_t index = h.Index(cur);
        // The table entry is a position, and the difference from it is the candidate distance,
        // wrapped to 16 bits for 16-bit tables.
        uint32_t d = p - uint32_t(h.table[index]);
        if (kModular) d &= 0xFFFF;
        h.Insert(cur, index);
        // d <= p keeps the candidate inside the window, and its first 4 bytes must then agree.
        if (d <= p && Load32(cur - d) == x) {
          // A distance that is too short or too far falls back to trying offset 8.
          if (d < 8 || d >= ctx.max_distance) {
            if (Load32(cur - 8) == x) m = {4 + MatchLength(cur + 4, limit, 8), 8};
          } else {
            const uint32_t len = 4 + MatchLength(cur + 4, limit, d);
            if (len >= ctx.table(d)) m = {len, d};
          }
        }
        if (m.length < 2 && rules.short_recent) {
          // Four equal bytes here would have matched 3 bytes one ahead.
          const uint32_t diff = Load32(cur + r) ^ x;
          const uint32_t rlen = diff ? uint32_t(__builtin_ctz(diff)) >> 3 : 3;
          if (rlen >= 2) m = {rlen, 0};
        }
      }
      if (m.length < 2) {
        // A miss advances counter >> step_shift bytes. At level -3 the counter grows by half the
        // pending literal run, capped at 296; for example, counter 8 with 20 pending literals
        // grows to 18, and the next step is 18 >> 3 = 2.
        cur += counter >> rules.step_shift;
        if (rules.literal_growth)
          counter = std::min<uint32_t>(counter + uint32_t(cur - lit_start) / 2, 296);
        else
          counter += 1;
        continue;
      }
      cur = at;
      // Distance 0 means the recent offset, whose distance is -r.
      const uint32_t d = m.distance ? m.distance : uint32_t(-r);
      ExtendBackwards(ctx, cur, lit_start, d, m.length);
      EmitShort(s, m.length, uint32_t(cur - lit_start), m.distance, r, lit_start);
      // The emitted distance becomes the new recent offset.
      r = -int64_t(d);
      const uint8_t* match_start = cur;
      cur += m.length;
      lit_start = cur;
      counter = rules.counter_start;
      // Close to limit the loop stops, and the tail is appended as literals.
      if (cur >= limit - 5) break;
      if (rules.insert_inside) {
        // Level 2 inserts the positions 1, 2, 4, 8, ... into the match; a 10-byte match inserts 1,
        // 2, 4 and 8.
        for (uint32_t i = 1; i < m.length; i *= 2) h.Insert(match_start + i, h.Index(match_start + i));
      }
    }
  }
  // The literals run to end, which may lie past limit.
  AppendLiterals(s, lit_start, uint32_t(end - lit_start), r);
  *r_io = r;
}

}  // namespace

void ParseRangeLevel3(FastParseContext& ctx, BucketHasher& h, const uint8_t** cursor, const uint8_t* from,
                      const uint8_t* limit, const uint8_t* end, int64_t* r_io) {
  KestrelStreams& s = *ctx.streams;
  int64_t r = *r_io;
  const uint8_t* cur = from;
  const uint8_t* lit_start = from;
  auto find = [&](const uint8_t* q) { return FindBucketMatch(ctx, h, q, limit, lit_start, r, cursor); };

  if (from < limit - 5) {
    *cursor = from;
    while (cur < limit - 6) {
      LzMatch m = find(cur);
      if (m.length < 2) {
        cur += 1;
        continue;
      }
      for (;;) {
        if (cur + 1 >= limit - 5) break;
        LzMatch m1 = find(cur + 1);
        // A better match one byte later replaces the current one, and the look ahead repeats from
        // there.
        if (m1.length >= 2 && LazyBetter(m1, m, 0)) {
          cur += 1;
          m = m1;
          continue;
        }
        break;
      }
      const uint32_t d = m.distance ? m.distance : uint32_t(-r);
      ExtendBackwards(ctx, cur, lit_start, d, m.length);
      EmitToken(s, m.length, uint32_t(cur - lit_start), m.distance, r, lit_start);
      r = -int64_t(d);
      cur += m.length;
      lit_start = cur;
      if (cur >= limit - 5) break;
      // Every position of the match not yet in the table goes in.
      for (const uint8_t* q = *cursor; q < cur; ++q) h.Insert(q, h.Hash(q));
      if (*cursor < cur) *cursor = cur;
    }
  }
  AppendLiterals(s, lit_start, uint32_t(end - lit_start), r);
  *r_io = r;
}

void ParseRangeGreedy(FastParseContext& ctx, SingleTableHasher32& h, int level, const uint8_t* from,
                      const uint8_t* limit, const uint8_t* end, int64_t* r) {
  ParseGreedy(ctx, h, level, from, limit, end, r);
}

void ParseRangeGreedy(FastParseContext& ctx, SingleTableHasher16& h, int level, const uint8_t* from,
                      const uint8_t* limit, const uint8_t* end, int64_t* r) {
  ParseGreedy(ctx, h, level, from, limit, end, r);
}

}  // namespace tess
