/*
 * Supplies the baseline parse's match search at one position and runs the shared lazy parse for
 * Falcon with three recent distances, writing each token and the trailing literals into the Falcon
 * streams.
 */
#include "codec/encode/falcon/falcon_baseline.h"

namespace tess {

namespace {

// Beyond this many pending literals, candidates need one more byte, and recent matches of 2 bytes
// or fewer are dropped.
constexpr uint32_t kLongLiteralRun = 55;

// Falcon's token list as a baseline sink.
struct FalconSink {
  const CandidateContext& c;
  FalconStreams& s;
  const uint32_t* recent;
  void Token(uint32_t lit_start, uint32_t lits, uint32_t length, int64_t offset) {
    FalconWriteToken(s, c.src + lit_start, lits, length, offset);
  }
  void Finish(uint32_t lit_start) { FalconFinishLiterals(s, c.src + lit_start, c.src + c.n); }
};

}  // namespace

FalconMatch BaselineFindMatch(const CandidateContext& c, const MatchPair* candidates, const uint32_t* recent,
                              int recent_count, uint32_t p, uint32_t lit_start, const BaselineRules& rules) {
  const uint8_t* q = c.src + p;
  FalconMatch found;
  // The first longest recent match wins: a later recent index must be strictly longer to replace
  // it.
  for (int i = 0; i < recent_count; ++i) {
    const uint32_t len = MeasureShortMatch(c, p, recent[i]);
    if (len > found.length) found = {len, recent[i], i};
  }
  // A recent match of 4 or more bytes is returned without looking at the candidates.
  if (found.length >= 4) return found;

  uint32_t min_len = rules.min_len;
  if (p - lit_start > kLongLiteralRun) {
    if (found.length <= 2) found = FalconMatch{};
    min_len += 1;
  }
  // Candidates are clipped to end 8 bytes before the slice end; the lazy parse keeps p below n -
  // 16, so this does not wrap.
  const uint32_t room = c.n - 8 - p;
  const uint32_t x = Load32(q);
  FalconMatch best;
  // The tests every searched match passes.
  auto consider = [&](uint32_t len, uint32_t d) {
    // Rejects a match whose first 4 bytes differ, one that cannot beat a best of 4 or more bytes
    // at its next byte, one not longer than the best or below min_len, and one the offset-length
    // or better-match rules refuse.
    if (Load32(q - d) != x) return;
    if (best.length >= 4 && q[best.length] != q[int64_t(best.length) - d]) return;
    if (len <= best.length || len < min_len) return;
    if (FalconOffsetLengthOk(len, d) && FalconBetterMatch(len, d, best.length, best.distance)) best = {len, d, -1};
  };
  const MatchPair* list = candidates + size_t(p) * kMatchPairsPerPosition;
  for (int k = 0; k < kMatchPairsPerPosition && list[k].length != 0; ++k) {
    uint32_t len = list[k].length < room ? list[k].length : room;
    uint32_t d = list[k].distance;
    if (d >= c.max_distance) continue;
    if (d < 8) {
      // With min_distance 8, as FalconBaselineParse passes, a short distance is tried only after
      // it is moved to 8 or beyond.
      if (rules.min_distance < 8 && InWindow(c, p, d)) consider(len < d ? len : d, d);
      d = MoveToEight(d);
      if (!InWindow(c, p, d)) continue;
      len = MeasureMovedMatch(c, p, d);
      if (len < min_len) continue;
    } else if (!InWindow(c, p, d)) {
      continue;
    }
    consider(len, d);
  }
  // FalconKeepHashMatch chooses between the best candidate and the recent match.
  return FalconKeepHashMatch(found.length, best.length, best.distance) ? best : found;
}

void FalconBaselineParse(const CandidateContext& c, const MatchPair* candidates, uint32_t from, uint32_t min_len,
                         FalconStreams& s) {
  FalconSink sink{c, s, s.recent};
  BaselineLazyParse<3>(c, candidates, from, BaselineRules{min_len, 8}, sink);
}

}  // namespace tess
