// The level-4 match finder.
//
// Algorithm: three tables over positions of the window (32-bit offsets from
// `base`).
//   head_table   4-byte hash -> the most recent position with that hash
//   chain_table  position & 0xFFFF -> the low 16 bits of the position the
//                head held before it, so near candidates form a chain
//   long_table   8-byte hash -> (position << 6) | (low 6 hash bits), filled
//                only at match starts plus 1, 3, 7, 15, ... bytes
// A search looks at the recent offset first (and takes it outright when 4
// bytes match), then the head candidate if it is far, up to eight near chain
// candidates, the long-table candidate and finally distance 8. Every
// candidate is verified against the actual bytes, so stale or colliding
// entries cost time but never give a wrong match.
#pragma once

#include <cstdint>

#include "codec/common/heap_array.h"
#include "codec/encode/match/match_rules.h"

namespace tess {

struct HashedPos {
  uint32_t pos;
  uint32_t head_index;
  uint32_t long_hash;
  uint32_t long_index;
  const uint8_t* next;
};

struct ThreeTableHasher {
  HeapArray<uint32_t> head_table;
  HeapArray<uint32_t> long_table;
  HeapArray<uint16_t> chain_table;
  const uint8_t* base = nullptr;
  const uint8_t* cursor = nullptr;
  uint8_t head_bits = 0;
  uint8_t long_bits = 0;
};

constexpr int kThreeTableMaxBits = 19;
constexpr uint32_t kChainSize = 65536;

// Allocates the zero-filled tables for hash bits h (each capped at 19 bits);
// tables that h already holds at the right size are cleared instead. Returns
// false when memory cannot be had.
bool InitThreeTableHasher(ThreeTableHasher& h, int hash_bits, const uint8_t* base);

// The head index of a position whose first 4 bytes are x.
inline uint32_t HeadIndex(const ThreeTableHasher& h, uint32_t x) { return (x * 0xB7A56463u) >> (32 - h.head_bits); }

inline HashedPos HashPosition(const ThreeTableHasher& h, const uint8_t* q) {
  const uint64_t v = Load64(q);
  HashedPos hp;
  hp.pos = uint32_t(q - h.base);
  hp.head_index = HeadIndex(h, uint32_t(v));
  hp.long_hash = uint32_t((v * 0xCF1BBCDCB7A56463ull) >> 32);
  hp.long_index = hp.long_hash >> (32 - h.long_bits);
  hp.next = q + 1;
  return hp;
}

// How far ahead of the position being searched or inserted the table
// slots are prefetched.
constexpr int kPrefetchAhead = 4;

// Touches the head and long slots of q; no other effect.
inline void PrefetchSlots(const ThreeTableHasher& h, const uint8_t* q) {
  const HashedPos hp = HashPosition(h, q);
  __builtin_prefetch(&h.head_table[hp.head_index]);
  __builtin_prefetch(&h.long_table[hp.long_index]);
}

// Touches the head slot of q only.
inline void PrefetchHeadSlot(const ThreeTableHasher& h, const uint8_t* q) {
  __builtin_prefetch(&h.head_table[HeadIndex(h, Load32(q))]);
}

inline void InsertPosition(ThreeTableHasher& h, const HashedPos& hp) {
  h.chain_table[hp.pos & 0xFFFF] = uint16_t(h.head_table[hp.head_index]);
  h.head_table[hp.head_index] = hp.pos;
  h.cursor = hp.next;
}

inline void SetCursor(ThreeTableHasher& h, const uint8_t* q) { h.cursor = q; }

// After a match of len bytes at start: long-table entries at start + 0, 1,
// 3, 7, 15, ..., then every position from the cursor to the match end into
// the head and chain tables.
void InsertMatch(ThreeTableHasher& h, const uint8_t* start, uint32_t len);

// Samples the window before `first` into the head and long tables: sparsely
// far back, densely just before `first`. limit caps how far back it reaches.
void Preload(ThreeTableHasher& h, const uint8_t* start_of_window, const uint8_t* first, uint32_t limit);

// The best match at q (see the header comment). r is the recent offset as a
// negative displacement; lit_start is where the pending literal run began.
// q must be at least 8 bytes into the window; limit bounds every match, and
// the 16 bytes behind limit must be readable.
LzMatch FindBestMatch(const uint8_t* q, const uint8_t* limit, const uint8_t* lit_start, int64_t r, ThreeTableHasher& h,
                      uint32_t max_distance, uint32_t min_len, const MinLengthTable& table);

}  // namespace tess
