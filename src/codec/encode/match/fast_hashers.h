// The single-table match finders of the fast levels: one hash table of
// earlier positions (the bucket hasher is in bucket_hasher.h).
//
// All of them hash the 8 bytes at a position with a multiplier M and keep the
// top bits of the 64-bit product. For a hash length of 5 to 8 bytes M is
// shifted left so that only the first hash-length bytes reach the top bits;
// any other length hashes 4 bytes.
#pragma once

#include <cstdint>

#include "codec/common/heap_array.h"
#include "codec/common/mem.h"

namespace tess {

inline uint64_t HashMultiplier(int hash_len) {
  if (hash_len < 5 || hash_len > 8) return 0x9E3779B100000000ull;
  return 0xCF1BBCDCB7A56463ull << (8 * (8 - hash_len));
}

// One candidate per hash: the most recent position (32-bit entries), or its
// low 16 bits (16-bit entries; distances are then taken modulo 65536).
template <class Entry>
struct SingleTableHasher {
  HeapArray<Entry> table;
  uint64_t multiplier = 0;
  int bits = 0;
  const uint8_t* base = nullptr;

  bool Init(int hash_bits, int hash_len, const uint8_t* window) {
    bits = hash_bits;
    multiplier = HashMultiplier(hash_len);
    base = window;
    table = HeapArray<Entry>(size_t(1) << bits);
    return bool(table);
  }
  uint32_t Index(const uint8_t* q) const { return uint32_t((Load64(q) * multiplier) >> (64 - bits)); }
  void Insert(const uint8_t* q, uint32_t index) { table[index] = Entry(q - base); }
};

using SingleTableHasher32 = SingleTableHasher<uint32_t>;
using SingleTableHasher16 = SingleTableHasher<uint16_t>;

}  // namespace tess
