#include "codec/encode/kestrel/kestrel_lazy_parse.h"

#include "codec/encode/kestrel/kestrel_token_writer.h"

namespace tess {

namespace {
inline int OffsetBits(const LzMatch& m) {
  if (m.distance == 0) return 0;
  return m.distance <= kNearDistanceMax ? 16 : 32;
}
}  // namespace

bool LazyBetter(LzMatch next, LzMatch current, int k) {
  int gain = 5 * (int(next.length) - int(current.length)) - (OffsetBits(next) - OffsetBits(current)) - 5;
  return gain > 4 * k;
}

void ParseRange(KestrelParseContext& ctx, const uint8_t* from, const uint8_t* limit, const uint8_t* end,
                int64_t* r_io) {
  KestrelStreams& s = *ctx.streams;
  ThreeTableHasher& h = *ctx.hasher;
  int64_t r = *r_io;
  const uint8_t* cur = from;
  const uint8_t* lit_start = from;
  auto find = [&](const uint8_t* q) {
    return FindBestMatch(q, limit, lit_start, r, h, ctx.max_distance, ctx.min_len, ctx.table);
  };

  if (from < limit - 5) {
    SetCursor(h, from);
    while (cur < limit - 6) {
      LzMatch m = find(cur);
      if (m.length < 2) {
        cur += 1;
        continue;
      }
      // Lazy evaluation: a better match one or two positions later wins.
      for (;;) {
        if (cur + 1 >= limit - 5) break;
        LzMatch m1 = find(cur + 1);
        if (m1.length >= 2 && LazyBetter(m1, m, 0)) {
          cur += 1;
          m = m1;
          continue;
        }
        if (cur + 2 > limit - 5 || m.length == 2) break;
        LzMatch m2 = find(cur + 2);
        if (m2.length >= 2 && LazyBetter(m2, m, 1)) {
          cur += 2;
          m = m2;
          continue;
        }
        break;
      }
      const uint32_t d = m.distance ? m.distance : uint32_t(-r);
      // Extend backwards over the pending literals.
      while (cur > lit_start && uint64_t(cur - ctx.window) > d && cur[-1] == cur[-1 - int64_t(d)]) {
        cur -= 1;
        m.length += 1;
      }
      EmitToken(s, m.length, uint32_t(cur - lit_start), m.distance, r, lit_start);
      r = -int64_t(d);
      cur += m.length;
      lit_start = cur;
      if (cur >= limit - 5) break;
      // The next searches start at cur; the search at q prefetches the
      // slots of q + kPrefetchAhead, so the positions before that are
      // prefetched here, to load while the match is inserted. The bytes
      // hashed lie before limit + 16, which the slice's source holds.
      for (int k = 0; k < kPrefetchAhead; ++k) PrefetchSlots(h, cur + k);
      InsertMatch(h, cur - m.length, m.length);
    }
  }
  AppendLiterals(s, lit_start, uint32_t(end - lit_start), r);
  *r_io = r;
}

}  // namespace tess
