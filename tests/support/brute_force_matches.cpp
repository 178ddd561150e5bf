/*
 * Builds match candidates by brute-force backward search. Common measures one match,
 * LongestEarlierMatch keeps the single best one, and FillBruteForceMatchTable stores a list for
 * each position in a match table.
 */
#include "support/brute_force_matches.h"

#include <algorithm>
#include <cassert>

namespace tess_test {

namespace {

// Because from < pos, the test pos + n < end also keeps from + n in range. The two regions may
// overlap, so a match can run into the bytes it copies.
uint32_t Common(const uint8_t* data, int64_t pos, int64_t from, int64_t end) {
  uint32_t n = 0;
  while (pos + n < end && data[pos + n] == data[from + n]) ++n;
  return n;
}

}  // namespace

tess::MatchPair LongestEarlierMatch(const uint8_t* data, int64_t pos, int64_t end) {
  tess::MatchPair best;
  for (int64_t from = pos - 1; from >= 0; --from) {
    uint32_t n = Common(data, pos, from, end);
    // Strict > means a farther match of equal length never replaces a nearer one.
    if (n > best.length) {
      best.length = n;
      best.distance = uint32_t(pos - from);
    }
  }
  return best;
}

void FillBruteForceMatchTable(tess::MatchTable* table, const uint8_t* data, int32_t len, int32_t preload) {
  bool ok = tess::InitMatchTable(table, data + preload, len - preload);
  assert(ok);
  (void)ok;
  for (int32_t e = preload; e < len; ++e) {
    // Walking back from the nearest position, list a match each time the
    // length grows: the first is the nearest, the last the longest.
    std::vector<tess::MatchPair> grown;
    // Starting at 2 records only lengths 3 and up.
    uint32_t longest = 2;
    for (int64_t from = e - 1; from >= 0; --from) {
      uint32_t n = Common(data, e, from, len);
      if (n > longest) {
        longest = n;
        grown.push_back({n, uint32_t(e - from)});
      }
    }
    // Example: lengths 3, 5, 9 found at distances 1, 4, 20 are stored as 9, 5, 3. The cap then
    // keeps the longest candidates and drops the nearest short ones.
    std::reverse(grown.begin(), grown.end());
    int count = int(std::min<size_t>(grown.size(), tess::kMatchPairsPerPosition));
    tess::StoreMatchList(table, e - preload, grown.data(), count);
  }
}

}  // namespace tess_test
