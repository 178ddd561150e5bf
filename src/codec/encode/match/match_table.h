// Candidate matches per position of a chunk, collected by the optimal levels'
// match finders before the chunk is compressed and read back by the slice
// encoders.
//
// Each position's list is a run of (length, distance) pairs in a byte store,
// ended by a length of 0. A length v below 254 is the byte v + 2; otherwise
// the byte (v - 254) & 1 follows with (v - 254) >> 1 in the continuation code
// of width 3. A distance v below 57344 is two big-endian bytes v + 8192;
// otherwise the two bytes (v - 57344) & 8191 follow with (v - 57344) >> 13 in
// the continuation code of width 7. The continuation code of width k writes
// bytes below 2^k while more follow and ends with a byte of 2^k or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/common/heap_array.h"

namespace tess {

// One candidate: a match of `length` bytes `distance` bytes back (never 0).
// A length of 0 marks the end of a position's candidates.
struct MatchPair {
  uint32_t length = 0;
  uint32_t distance = 0;
};

// Pairs read back per position.
constexpr int kMatchPairsPerPosition = 4;

struct MatchTable {
  const uint8_t* base = nullptr;  // the chunk's position 0
  int32_t len = 0;                // positions 0 .. len - 1 (the index has len + 1 entries)
  HeapArray<uint32_t> index;      // 0: no list; else the list's offset in the store
  std::unique_ptr<uint8_t, FreeDeleter> store;
  size_t store_used = 0;      // bytes written; offset 0 is never used
  size_t store_capacity = 0;  // bytes allocated
};

// Prepares a table for len positions based at base: a zeroed index and a
// store of (len + 1) x 8 bytes. False when memory runs out.
bool InitMatchTable(MatchTable* table, const uint8_t* base, int32_t len);

// Stores pairs[0 .. count) as the list of position pos (0 <= pos <= len),
// replacing any earlier list there; a count of 0 leaves the position without
// a list. Every distance must be non-zero. False when memory runs out.
bool StoreMatchList(MatchTable* table, int32_t pos, const MatchPair* pairs, int count);

// Decodes up to kMatchPairsPerPosition pairs of each position in
// [first, first + count) into out, kMatchPairsPerPosition slots per position;
// slots past a position's list end (all of them for a position without a
// list) get length 0.
void ReadMatchLists(const MatchTable& table, int32_t first, int32_t count, MatchPair* out);

// The list codes alone, for the table and its tests. Each writer returns the
// byte past what it wrote (at most 12 bytes for a length, 5 for a distance);
// each reader the byte past what it read.
uint8_t* WriteMatchLength(uint8_t* p, uint32_t length);
uint8_t* WriteMatchDistance(uint8_t* p, uint32_t distance);
const uint8_t* ReadMatchLength(const uint8_t* p, uint32_t* length);
const uint8_t* ReadMatchDistance(const uint8_t* p, uint32_t* distance);

}  // namespace tess
