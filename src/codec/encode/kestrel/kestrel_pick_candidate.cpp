/*
 * Picks one match for the quick first encoding. The recent distance is measured first, and a match
 * of four or more bytes there is returned at once. Otherwise the listed candidates are scanned
 * under a length bound, and short distances are rebuilt and measured again. KeepHashMatch then
 * decides between the best listed match and a 2- or 3-byte recent one.
 */
#include "codec/encode/kestrel/kestrel_pick_candidate.h"

#include <algorithm>

namespace tess {

LzMatch PickCandidate(const MatchPair* candidates, uint32_t recent, const uint8_t* q, const uint8_t* limit,
                      uint32_t literal_run, uint32_t min_len, const MinLengthTable& table, const uint8_t* window,
                      uint32_t max_distance) {
  // The recent distance first.
  const uint32_t x = Load32(q);
  const uint32_t at_recent = Load32(q - recent);
  uint32_t rlen;
  if (at_recent == x) {
    rlen = 4 + MatchLength(q + 4, limit, recent);
  } else {
    rlen = uint32_t(__builtin_ctz(at_recent ^ x)) >> 3;  // leading bytes that match
    if (rlen < 2) rlen = 0;
  }
  // After 64 literals, a recent match must reach min_len counting one byte more; otherwise 2 bytes
  // are enough.
  if (literal_run >= 64 ? rlen + 1 < min_len : rlen < 2) rlen = 0;
  if (rlen > 3) return LzMatch{rlen, 0};

  const uint32_t bound = literal_run >= 64 ? min_len * 3 / 2 : min_len;
  const uint32_t left = uint32_t(limit - q);
  LzMatch best;
  for (int k = 0; k < kMatchPairsPerPosition; ++k) {
    uint32_t len = candidates[k].length;
    uint32_t d = candidates[k].distance;
    if (len < bound) break;
    len = std::min(len, left);
    if (len < bound) break;
    if (d >= max_distance) continue;
    if (d < 8) {
      // A distance below 8 becomes its smallest multiple of at least 8, so d=3 becomes 9, and the
      // match is measured again at that distance.
      d = SpreadShortDistance(d);
      if (q - window < int64_t(d)) continue;
      len = MeasureMatch(q, limit, d);
      if (len < bound) continue;
    }
    if (len >= table(d) && BetterMatch(len, d, best.length, best.distance)) best = LzMatch{len, d};
  }
  if (!KeepHashMatch(rlen, best.length, best.distance)) return LzMatch{rlen, 0};
  return best;
}

}  // namespace tess
