/*
 * Zeroes all n x kMatchPairsPerPosition pairs first, so that positions before the table's base or
 * past its end get empty lists, then reads the covered positions' lists from the table.
 */
#include "codec/encode/falcon/falcon_candidates.h"

#include <algorithm>
#include <cstring>

namespace tess {

void ReadSliceCandidates(const MatchTable& table, const uint8_t* src, uint32_t n, MatchPair* out) {
  std::memset(static_cast<void*>(out), 0, sizeof(MatchPair) * kMatchPairsPerPosition * n);
  if (src < table.base) return;
  const int64_t first = src - table.base;
  const int64_t count = std::min<int64_t>(n, int64_t(table.len) - first);
  if (count > 0) ReadMatchLists(table, int32_t(first), int32_t(count), out);
}

}  // namespace tess
