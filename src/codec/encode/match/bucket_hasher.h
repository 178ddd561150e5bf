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
// A tag that matches only says the position may share the hashed bytes:
// callers verify the bytes, and take the distance modulo 2^26.
#pragma once

#include <cassert>
#include <cstdint>

#include "codec/common/heap_array.h"
#include "codec/common/mem.h"
#include "codec/encode/match/fast_hashers.h"

namespace tess {

struct BucketHasher {
  HeapArray<uint32_t> table;  // rows x 2^bits entries, row after row
  uint64_t multiplier = 0;
  int bits = 0;
  int ways = 2;  // entries per bucket in one row: 2 or 4
  int ways_log2 = 1;
  int rows = 1;  // 1 or 2
  const uint8_t* base = nullptr;

  static constexpr uint32_t kPositionMask = 0x3FFFFFF;
  static constexpr int kMaxCandidates = 8;

  struct Slot {
    uint32_t bucket;  // index of the bucket's first entry in row 0
    uint32_t tag;
  };

  // hash_len is clamped to 1..8 (0 means 4).
  bool Init(int hash_bits, int hash_len, const uint8_t* window, int bucket_ways = 2, int bucket_rows = 1) {
    assert((bucket_ways == 2 || bucket_ways == 4) && (bucket_rows == 1 || bucket_rows == 2));
    bits = hash_bits;
    ways = bucket_ways;
    ways_log2 = bucket_ways == 4 ? 2 : 1;
    rows = bucket_rows;
    multiplier = HashMultiplier(hash_len < 1 ? 4 : hash_len > 8 ? 8 : hash_len);
    base = window;
    table = HeapArray<uint32_t>(size_t(rows) << bits);
    return bool(table);
  }

  int Candidates() const { return ways * rows; }

  Slot Hash(const uint8_t* q) const {
    const uint64_t h = Load64(q) * multiplier;
    return {uint32_t(h >> (64 - (bits - ways_log2))) << ways_log2, uint32_t(h >> 32) & 0x3F};
  }

  // Candidate k (0 = newest) of the bucket.
  uint32_t Entry(Slot s, int k) const {
    return table[(size_t(k >> ways_log2) << bits) + s.bucket + uint32_t(k & (ways - 1))];
  }

  void Insert(const uint8_t* q, Slot s) {
    const uint32_t entry = (s.tag << 26) | (uint32_t(q - base) & kPositionMask);
    uint32_t* row0 = &table[s.bucket];
    if (ways == 2 && rows == 1) {
      row0[1] = row0[0];
      row0[0] = entry;
      return;
    }
    if (rows == 2) {
      uint32_t* row1 = row0 + (size_t(1) << bits);
      for (int k = ways - 1; k > 0; --k) row1[k] = row1[k - 1];
      row1[0] = row0[ways - 1];
    }
    for (int k = ways - 1; k > 0; --k) row0[k] = row0[k - 1];
    row0[0] = entry;
  }
};

}  // namespace tess
