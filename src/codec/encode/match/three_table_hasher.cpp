#include "codec/encode/match/three_table_hasher.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "codec/encode/match/preload_sampling.h"

namespace tess {

namespace {

// A zero-filled table of n entries: t's own storage, cleared, when it holds
// exactly that many.
template <class T>
void ZeroTable(HeapArray<T>& t, size_t n) {
  if (t && t.size() == n) {
    std::memset(t.data(), 0, n * sizeof(T));
  } else {
    t = HeapArray<T>();
    t = HeapArray<T>(n);
  }
}

}  // namespace

bool InitThreeTableHasher(ThreeTableHasher& h, int hash_bits, const uint8_t* base) {
  h.head_bits = uint8_t(std::min(hash_bits, kThreeTableMaxBits));
  h.long_bits = uint8_t(std::min(hash_bits, kThreeTableMaxBits));
  ZeroTable(h.head_table, size_t(1) << h.head_bits);
  ZeroTable(h.long_table, size_t(1) << h.long_bits);
  ZeroTable(h.chain_table, kChainSize);
  h.base = base;
  h.cursor = base;
  return h.head_table && h.long_table && h.chain_table;
}

void InsertMatch(ThreeTableHasher& h, const uint8_t* start, uint32_t len) {
  for (uint32_t i = 0; i < len; i = 2 * i + 1) {
    HashedPos hp = HashPosition(h, start + i);
    h.long_table[hp.long_index] = (hp.long_hash & 0x3F) | (uint32_t(start + i - h.base) << 6);
  }
  const uint8_t* end = start + len;
  while (h.cursor < end) {
    // The head slot a few positions ahead inside the match (whose bytes
    // are readable), so that the inserts below find it in cache; inserts
    // leave the long table alone, so its slots are not requested.
    if (h.cursor + kPrefetchAhead < end) PrefetchHeadSlot(h, h.cursor + kPrefetchAhead);
    HashedPos hp = HashPosition(h, h.cursor);
    h.chain_table[hp.pos & 0xFFFF] = uint16_t(h.head_table[hp.head_index]);
    h.head_table[hp.head_index] = hp.pos;
    h.cursor += 1;
  }
}

void Preload(ThreeTableHasher& h, const uint8_t* start_of_window, const uint8_t* first, uint32_t limit) {
  h.base = start_of_window;
  h.cursor = ForEachPreloadSample(start_of_window, first, int64_t(limit), [&h](const uint8_t* p) {
    HashedPos hp = HashPosition(h, p);
    h.head_table[hp.head_index] = hp.pos;
    h.long_table[hp.long_index] = (hp.long_hash & 0x3F) | (hp.pos << 6);
  });
}

LzMatch FindBestMatch(const uint8_t* q, const uint8_t* limit, const uint8_t* lit_start, int64_t r, ThreeTableHasher& h,
                      uint32_t max_distance, uint32_t min_len, const MinLengthTable& table) {
  const HashedPos hashed = HashPosition(h, q);
  // The table slots of a position a few bytes ahead: the parse reaches it
  // within a few searches, by which time the slots are in cache. The 8
  // bytes hashed there lie before limit + 16.
  if (q + kPrefetchAhead <= limit + 8) PrefetchSlots(h, q + kPrefetchAhead);
  const uint32_t x = Load32(q);
  const uint32_t p = hashed.pos;

  // The recent offset, taken outright when its 4 bytes match.
  const uint32_t at_recent = Load32(q + r);
  if (at_recent == x) {
    LzMatch m{4 + MatchLength(q + 4, limit, uint32_t(-r)), 0};
    InsertPosition(h, hashed);
    return m;
  }
  // Leading bytes (in stream order) that do match at the recent offset.
  uint32_t rlen = uint32_t(__builtin_ctz(at_recent ^ x)) >> 3;
  if (q - lit_start >= 64) {
    // With a long literal run pending, new offsets must earn their keep.
    if (rlen < 3) rlen = 0;
    min_len += 1;
  }

  LzMatch best;
  uint32_t cand = h.head_table[hashed.head_index];
  uint32_t d = p - cand;
  // Candidates must lie inside the window (d <= p); every position the
  // tables hold was inserted before q, so this only guards against misuse.
  if (d > kNearDistanceMax) {
    if (d < max_distance && d <= p && Load32(q - d) == x) {
      uint32_t len = 4 + MatchLength(q + 4, limit, d);
      if (len > min_len && len >= table(d)) best = {len, d};
    }
  } else if (d != 0) {
    int examined = 0;
    // d < max_distance and d <= p in one comparison.
    const uint32_t d_end = std::min(max_distance, p + 1);
    for (;;) {
      if (d >= d_end) break;
      if (d > 8) {
        // Chain candidates share the head hash, so their first 4 bytes
        // mostly match; once a match is known, the byte at its length
        // rejects a candidate sooner and is tested first.
        const bool worth = best.length < 4 ? Load32(q - d) == x
                                           : q + best.length < limit && q[best.length] == q[int64_t(best.length) - d] &&
                                                 Load32(q - d) == x;
        if (worth) {
          uint32_t len = 4 + MatchLength(q + 4, limit, d);
          if (len > best.length && len >= min_len) best = {len, d};
        }
        if (++examined == 8) break;
      }
      cand = h.chain_table[cand & 0xFFFF];
      uint32_t next_d = (p - cand) & 0xFFFF;
      if (next_d <= d) break;
      d = next_d;
    }
  }

  const uint32_t e = h.long_table[hashed.long_index];
  if (((e ^ hashed.long_hash) & 0x3F) == 0) {
    d = p - (e >> 6);
    if (d >= 8 && d < max_distance && d <= p && Load32(q - d) == x) {
      uint32_t len = 4 + MatchLength(q + 4, limit, d);
      if (len >= table(d) && BetterMatch(len, d, best.length, best.distance)) best = {len, d};
    }
  }

  if (Load32(q - 8) == x) {
    uint32_t len = 4 + MatchLength(q + 4, limit, 8);
    if (len >= best.length && len >= min_len) best = {len, 8};
  }

  InsertPosition(h, hashed);
  if (!KeepHashMatch(rlen, best.length, best.distance)) best = {rlen, 0};
  return best;
}

}  // namespace tess
