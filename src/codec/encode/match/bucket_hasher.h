// The bucket hasher of the middle fast levels: each hash selects a bucket of
// a few tagged earlier positions, newest first.
//
// An entry is (6-bit tag << 26) | (26-bit position). The tag is the low 6
// bits of the top 32 bits of the 64-bit hash; the bucket index is the top
// (bits - log2 ways) bits, so a table of 2^bits entries holds 2^bits / ways
// buckets. With two rows, the bucket at one index in row 0 and the one at
// the same index in row 1 form a single bucket of 2 x ways entries, row 0
// first. A new entry goes in front and every older one moves back by one;
// the last drops out.
//
// In memory the rows of one index lie side by side: a bucket's entries
// (row 0's, then row 1's) are contiguous and never cross a 64-byte line, so
// a lookup touches one cache line and an insert is one short move.
//
// A tag that matches only says the position may share the hashed bytes:
// callers verify the bytes, and take the distance modulo 2^26.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "codec/common/heap_array.h"
#include "codec/common/mem.h"
#include "codec/encode/match/fast_hashers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tess {

struct BucketHasher {
  HeapArray<uint32_t> storage;
  uint32_t* table = nullptr;  // 2^(bits - log2 ways) buckets of ways x rows entries, 64-byte aligned
  uint64_t multiplier = 0;
  int bits = 0;
  int ways = 2;  // entries per bucket in one row: 2 or 4
  int ways_log2 = 1;
  int rows = 1;  // 1 or 2
  int size = 2;  // entries per bucket, both rows: ways x rows
  int size_log2 = 1;
  const uint8_t* base = nullptr;

  static constexpr uint32_t kPositionMask = 0x3FFFFFF;
  static constexpr int kMaxCandidates = 8;

  struct Slot {
    uint32_t bucket;  // index of the bucket's first entry
    uint32_t tag;
  };

  // hash_len is clamped to 1..8 (0 means 4).
  bool Init(int hash_bits, int hash_len, const uint8_t* window, int bucket_ways = 2, int bucket_rows = 1) {
    assert((bucket_ways == 2 || bucket_ways == 4) && (bucket_rows == 1 || bucket_rows == 2));
    bits = hash_bits;
    ways = bucket_ways;
    ways_log2 = bucket_ways == 4 ? 2 : 1;
    rows = bucket_rows;
    size = ways * rows;
    size_log2 = ways_log2 + (rows == 2 ? 1 : 0);
    multiplier = HashMultiplier(hash_len < 1 ? 4 : hash_len > 8 ? 8 : hash_len);
    base = window;
    storage = HeapArray<uint32_t>((size_t(rows) << bits) + 16);
    if (!storage) return false;
    table = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 63) & ~uintptr_t(63));
    return true;
  }

  int Candidates() const { return size; }

  Slot Hash(const uint8_t* q) const {
    const uint64_t h = Load64(q) * multiplier;
    return {uint32_t(h >> (64 - (bits - ways_log2))) << size_log2, uint32_t(h >> 32) & 0x3F};
  }

  // Asks the cache for the bucket ahead of its use.
  void Prefetch(Slot s) const { __builtin_prefetch(&table[s.bucket]); }

  // Candidate k (0 = newest) of the bucket.
  uint32_t Entry(Slot s, int k) const { return table[s.bucket + uint32_t(k)]; }

  // Bit k is set when candidate k carries the slot's tag.
  uint32_t TagMatches(Slot s) const {
    const uint32_t* b = &table[s.bucket];
#if defined(__SSE2__)
    if (size >= 4) {
      const __m128i want = _mm_set1_epi32(int(s.tag << 26));
      const __m128i top = _mm_set1_epi32(int(~kPositionMask));
      const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
      uint32_t mask = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(lo, top), want))));
      if (size == 8) {
        const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(b + 4));
        mask |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(hi, top), want)))) << 4;
      }
      return mask;
    }
#endif
    uint32_t mask = 0;
    for (int k = 0; k < size; ++k) mask |= uint32_t((b[k] >> 26) == s.tag) << k;
    return mask;
  }

  void Insert(const uint8_t* q, Slot s) {
    const uint32_t entry = (s.tag << 26) | (uint32_t(q - base) & kPositionMask);
    uint32_t* b = &table[s.bucket];
    if (size == 2) {
      b[1] = b[0];
      b[0] = entry;
      return;
    }
#if defined(__SSE2__)
    __m128i* v = reinterpret_cast<__m128i*>(b);
    const __m128i lo = _mm_load_si128(v);
    if (size == 8)
      _mm_store_si128(v + 1, _mm_or_si128(_mm_slli_si128(_mm_load_si128(v + 1), 4), _mm_srli_si128(lo, 12)));
    _mm_store_si128(v, _mm_or_si128(_mm_slli_si128(lo, 4), _mm_cvtsi32_si128(int(entry))));
#else
    uint32_t older[kMaxCandidates - 1];
    if (size == 8) {
      std::memcpy(older, b, 7 * sizeof(uint32_t));
      std::memcpy(b + 1, older, 7 * sizeof(uint32_t));
    } else {
      std::memcpy(older, b, 3 * sizeof(uint32_t));
      std::memcpy(b + 1, older, 3 * sizeof(uint32_t));
    }
    b[0] = entry;
#endif
  }
};

}  // namespace tess
