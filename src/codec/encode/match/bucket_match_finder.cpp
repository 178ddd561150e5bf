#include "codec/encode/match/bucket_match_finder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "codec/common/heap_array.h"
#include "codec/common/mem.h"
#include "codec/encode/match/match_rules.h"
#include "codec/encode/match/preload_sampling.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tess {
namespace {

constexpr int kBucketWays = 16;
constexpr uint32_t kPositionMask = 0x3FFFFFF;
constexpr int64_t kPreloadLimit = 0x4000000;
constexpr uint64_t kHashMultiplier = 0xCF1BBCDCB7A56463ull;
constexpr int64_t kPrefetchAhead = 8;

struct BucketTable {
  // A bucket is one 64-byte cache line: entries starts on a line boundary
  // inside storage.
  HeapArray<uint32_t> storage;
  uint32_t* entries = nullptr;
  int bits = 0;

  struct Slot {
    uint32_t a, b, tag;
  };

  Slot Hash(const uint8_t* q) const {
    const uint64_t v = Load64(q);
    // High half of v x (M << 32): the low 32 bits of v times M's low half.
    const uint32_t lo = uint32_t(v) * uint32_t(kHashMultiplier);
    const uint32_t rot = (lo << bits) | (lo >> (32 - bits));
    const uint32_t a = rot & ((1u << bits) - kBucketWays);
    const uint32_t b = uint32_t((v * kHashMultiplier) >> (64 - bits)) & ~uint32_t(kBucketWays - 1);
    return {a, b, rot >> 26};
  }

  void InsertInto(uint32_t bucket, uint32_t entry) {
    uint32_t* p = &entries[bucket];
#if defined(__SSE2__)
    __m128i* const v = reinterpret_cast<__m128i*>(p);
    const __m128i v0 = _mm_load_si128(v), v1 = _mm_load_si128(v + 1);
    const __m128i v2 = _mm_load_si128(v + 2), v3 = _mm_load_si128(v + 3);
    _mm_store_si128(v, _mm_or_si128(_mm_slli_si128(v0, 4), _mm_cvtsi32_si128(int(entry))));
    _mm_store_si128(v + 1, _mm_or_si128(_mm_slli_si128(v1, 4), _mm_srli_si128(v0, 12)));
    _mm_store_si128(v + 2, _mm_or_si128(_mm_slli_si128(v2, 4), _mm_srli_si128(v1, 12)));
    _mm_store_si128(v + 3, _mm_or_si128(_mm_slli_si128(v3, 4), _mm_srli_si128(v2, 12)));
#else
    uint32_t kept[kBucketWays - 1];
    std::memcpy(kept, p, sizeof(kept));
    std::memcpy(p + 1, kept, sizeof(kept));
    p[0] = entry;
#endif
  }

  // Into both buckets; when they coincide, twice.
  void Insert(const Slot& s, uint32_t pos) {
    const uint32_t entry = (s.tag << 26) | (pos & kPositionMask);
    InsertInto(s.a, entry);
    InsertInto(s.b, entry);
  }
};

// Bit k set when entry k of the bucket carries tag.
inline uint32_t TagMatches(const uint32_t* entries, uint32_t tag) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi32(int(tag));
  __m128i eq[4];
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(entries + 4 * k));
    eq[k] = _mm_cmpeq_epi32(_mm_srli_epi32(v, 26), want);
  }
  const __m128i packed = _mm_packs_epi16(_mm_packs_epi32(eq[0], eq[1]), _mm_packs_epi32(eq[2], eq[3]));
  return uint32_t(_mm_movemask_epi8(packed));
#else
  uint32_t bits = 0;
  for (int k = 0; k < kBucketWays; ++k) bits |= uint32_t((entries[k] >> 26) == tag) << k;
  return bits;
#endif
}

int CeilLog2(int64_t n) {
  int bits = 0;
  while ((int64_t(1) << bits) < n) ++bits;
  return bits;
}

}  // namespace

bool BucketMatchFinder(const uint8_t* data, int32_t len, MatchTable* table, int max_per_position, int32_t preload,
                       LrmView* lrm) {
  assert(preload >= 0 && preload <= len);
  assert(max_per_position >= 1 && max_per_position <= kMatchPairsPerPosition);
  BucketTable t;
  t.bits = std::clamp(CeilLog2(len), 18, 24);
  t.storage = HeapArray<uint32_t>((size_t(1) << t.bits) + kBucketWays);
  if (!t.storage) return false;
  t.entries = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(t.storage.data()) + 63) & ~uintptr_t(63));

  if (preload > 0) {
    ForEachPreloadSample(data, data + preload, kPreloadLimit, [&](const uint8_t* p) {
      if (p + 8 <= data + len) t.Insert(t.Hash(p), uint32_t(p - data));
    });
  }

  if (lrm) RestartLrmView(lrm, data + preload);
  // One list: the long-range answer, then each candidate longer than all
  // before it; so at most 1 + 32 entries.
  MatchPair found[1 + 2 * kBucketWays];
  const int64_t last = int64_t(len) - 9;
  for (int64_t e = preload; e <= last;) {
    const uint8_t* q = data + e;
    int n = 0;
    uint32_t best = 0;
    if (lrm) {
      uint32_t d;
      uint32_t l = QueryLrm(lrm, q, &d);
      if (l > 0) {
        found[n++] = {l, d};
        best = l;
      }
    }
    if (e + kPrefetchAhead <= last) {
      // The buckets of a position a few bytes on: the scan reaches them
      // soon, by which time they are in cache.
      const BucketTable::Slot ahead = t.Hash(q + kPrefetchAhead);
      __builtin_prefetch(&t.entries[ahead.a]);
      __builtin_prefetch(&t.entries[ahead.b]);
    }
    const BucketTable::Slot s = t.Hash(q);
    const uint32_t x = Load32(q);
    const uint32_t max_d = uint32_t(std::min<int64_t>(e, int64_t(1) << 30));
    // No candidate can be longer than this (lengths stop 4 bytes before the end).
    const uint32_t room = uint32_t(len - 4 - e);
    for (const uint32_t bucket : {s.a, s.b}) {
      const uint32_t* entries = &t.entries[bucket];
      for (uint32_t tagged = TagMatches(entries, s.tag); tagged != 0; tagged &= tagged - 1) {
        const uint32_t entry = entries[__builtin_ctz(tagged)];
        const uint32_t d = ((uint32_t(e) - 1 - (entry & kPositionMask)) & kPositionMask) + 1;
        if (d > max_d || best >= room) continue;
        if (best > 3 && q[best] != q[int64_t(best) - d]) continue;
        if (Load32(q - d) != x) continue;
        const uint32_t l = 4 + MatchLength(q + 4, data + len - 4, d);
        if (l > best) {
          found[n++] = {l, d};
          best = l;
        }
      }
    }
    t.Insert(s, uint32_t(e));

    // Longest first, then nearest; one entry per length. Each entry is
    // longer than every one before it, so that is the reverse order.
    std::reverse(found, found + n);
    const int kept = n;
    const int stored = std::min(kept, max_per_position);
    if (!StoreMatchList(table, int32_t(e - preload), found, stored)) return false;

    const uint32_t u = stored > 0 ? found[0].length : 0;
    if (u < kBucketLongMatch) {
      ++e;
      continue;
    }
    // A long match: its tail stands in for the positions inside it.
    const uint32_t d = found[0].distance;
    MatchPair tail{u - 1, d};
    if (!StoreMatchList(table, int32_t(e - preload + 1), &tail, 1)) return false;
    for (uint32_t w = 4; w < u; w += 4) {
      tail = {u - w, d};
      if (!StoreMatchList(table, int32_t(e - preload + w), &tail, 1)) return false;
    }
    if (e + u < int64_t(len) - 8) {
      t.Insert(t.Hash(q + 1), uint32_t(e + 1));
      for (uint32_t w = 2; w < u; w *= 2) {
        const BucketTable::Slot sw = t.Hash(q + w);
        t.InsertInto(sw.a, (sw.tag << 26) | (uint32_t(e + w) & kPositionMask));
      }
    }
    e += u;
    if (lrm && e <= last) RestartLrmView(lrm, data + e);
  }
  return true;
}

}  // namespace tess
