#include "codec/encode/falcon/falcon_baseline.h"

#include "codec/encode/falcon/falcon_match_rules.h"

namespace tess {

namespace {

constexpr uint32_t kLongLiteralRun = 55;

FalconMatch FindMatch(const CandidateContext& c, const MatchPair* candidates, const FalconStreams& s, uint32_t p,
                      uint32_t lit_start, uint32_t min_len) {
  const uint8_t* q = c.src + p;
  FalconMatch recent;
  for (int i = 0; i < 3; ++i) {
    const uint32_t len = MeasureShortMatch(c, p, s.recent[i]);
    if (len > recent.length) recent = {len, s.recent[i], i};
  }
  if (recent.length >= 4) return recent;

  if (p - lit_start > kLongLiteralRun) {
    if (recent.length <= 2) recent = FalconMatch{};
    min_len += 1;
  }
  const uint32_t room = c.n - 8 - p;
  const uint32_t x = Load32(q);
  FalconMatch best;
  const MatchPair* list = candidates + size_t(p) * kMatchPairsPerPosition;
  for (int k = 0; k < kMatchPairsPerPosition && list[k].length != 0; ++k) {
    uint32_t len = list[k].length < room ? list[k].length : room;
    uint32_t d = list[k].distance;
    if (d >= c.max_distance) continue;
    if (d < 8) {
      d = MoveToEight(d);
      if (!InWindow(c, p, d)) continue;
      len = MeasureMovedMatch(c, p, d);
      if (len < min_len) continue;
    } else if (!InWindow(c, p, d)) {
      continue;
    }
    if (Load32(q - d) != x) continue;
    if (best.length >= 4 && q[best.length] != q[int64_t(best.length) - d]) continue;
    if (len <= best.length || len < min_len) continue;
    if (FalconOffsetLengthOk(len, d) && FalconBetterMatch(len, d, best.length, best.distance)) best = {len, d, -1};
  }
  return FalconKeepHashMatch(recent.length, best.length, best.distance) ? best : recent;
}

inline int64_t OffsetField(const FalconMatch& m) { return m.recent >= 0 ? -int64_t(m.recent) : int64_t(m.distance); }

}  // namespace

void FalconBaselineParse(const CandidateContext& c, const MatchPair* candidates, uint32_t from, uint32_t min_len,
                         FalconStreams& s) {
  const uint32_t scan_end = c.n - 16;
  uint32_t p = from;
  uint32_t lit_start = p;
  auto find = [&](uint32_t q) { return FindMatch(c, candidates, s, q, lit_start, min_len); };
  while (p < scan_end) {
    FalconMatch m = find(p);
    if (m.length < 2) {
      p += 1;
      continue;
    }
    for (;;) {
      if (p + 1 < scan_end) {
        const FalconMatch m1 = find(p + 1);
        if (m1.length >= 2 && LazyScore(m1) - LazyScore(m) - 4 >= 1) {
          p += 1;
          m = m1;
          continue;
        }
      }
      if (p + 2 < scan_end) {
        const FalconMatch m2 = find(p + 2);
        if (m2.length >= 2 && LazyScore(m2) - LazyScore(m) - 4 >= 4) {
          p += 2;
          m = m2;
          continue;
        }
      }
      break;
    }
    // At the slice start recent offsets 0 and 1 are equal; a recent-0 match
    // right behind the previous one is then written as recent offset 1.
    if (m.recent == 0 && p == lit_start && s.recent[0] == s.recent[1]) m.recent = 1;
    FalconWriteToken(s, c.src + lit_start, p - lit_start, m.length, OffsetField(m));
    p += m.length;
    lit_start = p;
  }
  FalconFinishLiterals(s, c.src + lit_start, c.src + c.n);
}

}  // namespace tess
