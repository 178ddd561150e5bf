/*
 * Encodes each position's candidate matches into one growing byte store and decodes them again.
 * InitMatchTable sizes the index and store. StoreMatchList appends a position's pairs with the
 * length and distance writers, ends them with a zero length, and records where the list starts in
 * the index. ReadMatchLists follows those offsets and decodes common three-byte pairs directly,
 * passing any other shape to the full readers.
 */
#include "codec/encode/match/match_table.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace tess {
namespace {

// The continuation code of width k: low parts below 2^k while more follow,
// then 2^k + the rest.
uint8_t* WriteContinuation(uint8_t* p, uint32_t w, int k) {
  // The threshold keeps the last byte below 256. With k = 3 it is 248, so w = 300 writes (300 -
  // 248) & 7 = 4, then w = 52 >> 3 = 6 ends as the byte 8 + 6 = 14.
  const uint32_t threshold = 256u - (1u << k);
  while (w >= threshold) {
    *p++ = uint8_t((w - threshold) & ((1u << k) - 1));
    w = (w - threshold) >> k;
  }
  *p++ = uint8_t((1u << k) + w);
  return p;
}

const uint8_t* ReadContinuation(const uint8_t* p, uint32_t* w, int k) {
  const uint32_t threshold = 256u - (1u << k);
  // The value is threshold + b0 + ((threshold + b1 + (... << k)) << k): read
  // the low parts first, then fold them in from the last.
  uint32_t parts[32];
  int n = 0;
  while (*p < (1u << k)) {
    assert(n < 32);
    parts[n++] = *p++;
  }
  // The last byte minus 2^k is the top part, so the example bytes 4 and 14 fold back as 248 + 4 +
  // (6 << 3) = 300.
  uint32_t v = uint32_t(*p++) - (1u << k);
  while (n > 0) v = threshold + parts[--n] + (v << k);
  *w = v;
  return p;
}

}  // namespace

uint8_t* WriteMatchLength(uint8_t* p, uint32_t length) {
  if (length < 254) {
    *p++ = uint8_t(length + 2);
    return p;
  }
  *p++ = uint8_t((length - 254) & 1);
  return WriteContinuation(p, (length - 254) >> 1, 3);
}

uint8_t* WriteMatchDistance(uint8_t* p, uint32_t distance) {
  if (distance < 57344) {
    uint32_t v = distance + 8192;
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
    return p + 2;
  }
  // The high byte here stays below 32, which is how the reader tells this form from the short one,
  // whose first byte is always 32 or more.
  uint32_t v = (distance - 57344) & 8191;
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
  return WriteContinuation(p + 2, (distance - 57344) >> 13, 7);
}

const uint8_t* ReadMatchLength(const uint8_t* p, uint32_t* length) {
  uint32_t b = *p++;
  // Bytes 0 and 1 start the long form; byte 2 is the length 0 that ends a list.
  if (b >= 2) {
    *length = b - 2;
    return p;
  }
  uint32_t w;
  p = ReadContinuation(p, &w, 3);
  *length = 254 + b + (w << 1);
  return p;
}

const uint8_t* ReadMatchDistance(const uint8_t* p, uint32_t* distance) {
  uint32_t v = uint32_t(p[0]) << 8 | p[1];
  p += 2;
  if (v >= 8192) {
    *distance = v - 8192;
    return p;
  }
  uint32_t w;
  p = ReadContinuation(p, &w, 7);
  *distance = 57344 + v + (w << 13);
  return p;
}

bool InitMatchTable(MatchTable* table, const uint8_t* base, int32_t len) {
  assert(len >= 0);
  table->base = base;
  table->len = len;
  table->index = HeapArray<uint32_t>(size_t(len) + 1);
  table->store_capacity = (size_t(len) + 1) * 8;
  table->store.reset(static_cast<uint8_t*>(std::malloc(table->store_capacity)));
  // Offset 0 is left unused so that an index entry of 0 can mean no list.
  table->store_used = 1;
  if (!table->index || !table->store) {
    table->store_capacity = 0;
    return false;
  }
  return true;
}

bool StoreMatchList(MatchTable* table, int32_t pos, const MatchPair* pairs, int count) {
  assert(pos >= 0 && pos <= table->len);
  if (count <= 0) {
    table->index[size_t(pos)] = 0;
    return true;
  }
  // A pair takes at most 17 bytes (a 12-byte length, a 5-byte distance).
  size_t wanted = table->store_used + 17 * size_t(count) + 2;
  if (wanted > table->store_capacity) {
    size_t grown = table->store_capacity * 2;
    if (grown < wanted) grown = wanted;
    void* p = std::realloc(table->store.get(), grown);
    if (!p) return false;
    // realloc has already freed or kept the old block, so the old pointer is released, not freed a
    // second time, before the new one is taken.
    table->store.release();
    table->store.reset(static_cast<uint8_t*>(p));
    table->store_capacity = grown;
  }
  assert(table->store_used <= UINT32_MAX);
  table->index[size_t(pos)] = uint32_t(table->store_used);
  uint8_t* p = table->store.get() + table->store_used;
  for (int i = 0; i < count; ++i) {
    assert(pairs[i].distance != 0 && "lao[i].offset != 0");
    assert(pairs[i].length != 0);
    p = WriteMatchLength(p, pairs[i].length);
    p = WriteMatchDistance(p, pairs[i].distance);
  }
  // The length 0 is written as the byte 2, the end mark both readers stop at.
  p = WriteMatchLength(p, 0);
  table->store_used = size_t(p - table->store.get());
  return true;
}

void ReadMatchLists(const MatchTable& table, int32_t first, int32_t count, MatchPair* out) {
  assert(first >= 0 && count >= 0 && first + count <= table.len + 1);
  const uint8_t* store = table.store.get();
  for (int32_t i = 0; i < count; ++i) {
    MatchPair* slots = out + size_t(i) * kMatchPairsPerPosition;
    for (int k = 0; k < kMatchPairsPerPosition; ++k) slots[k] = MatchPair{};
    uint32_t offset = table.index[size_t(first + i)];
    if (offset == 0) continue;
    const uint8_t* p = store + offset;
    for (int k = 0; k < kMatchPairsPerPosition; ++k) {
      // Mostly a one-byte length and a two-byte distance.
      uint32_t length = p[0];
      if (length == 2) break;
      const uint32_t distance = uint32_t(p[1]) << 8 | p[2];
      // A length byte above 2 followed by a distance word of 8192 or more is a one-byte length
      // with a short distance, decoded in place. Any other shape goes through the full readers,
      // which read the length byte again.
      if (length > 2 && distance >= 8192) {
        slots[k] = MatchPair{length - 2, distance - 8192};
        p += 3;
        continue;
      }
      p = ReadMatchLength(p, &length);
      if (length == 0) break;
      slots[k].length = length;
      p = ReadMatchDistance(p, &slots[k].distance);
    }
  }
}

}  // namespace tess
