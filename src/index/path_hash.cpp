/*
 * Computes the 64-bit identity of a logical path. The path is lowercased with the full Unicode
 * mapping, and the UTF-8 bytes of that form are hashed with MurmurHash64A under kPathHashSeed.
 */
#include "index/path_hash.h"

#include <string>

#include "codec/common/mem.h"
#include "index/unicode_lowercase.h"

namespace tessary {

uint64_t murmur_hash64a(std::span<const uint8_t> bytes, uint64_t seed) {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
  constexpr int r = 47;
  const size_t len = bytes.size();
  const uint8_t* ip = bytes.data();
  // Whole 8-byte blocks end at the length rounded down to a multiple of 8, so 13 bytes give one
  // block and a 5-byte tail.
  const uint8_t* const blocks_end = ip + (len & ~size_t(7));

  uint64_t h = seed ^ (uint64_t(len) * m);
  for (; ip != blocks_end; ip += 8) {
    uint64_t k = tess::LoadLE64(ip);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  // The last 1 to 7 bytes, the first one lowest.
  if (size_t tail = len & 7) {
    for (size_t j = 0; j < tail; ++j) h ^= uint64_t(ip[j]) << (8 * j);
    h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

uint64_t hash_logical_path(std::string_view path) {
  std::string lower = unicode_lowercase(path);
  return murmur_hash64a({reinterpret_cast<const uint8_t*>(lower.data()), lower.size()}, kPathHashSeed);
}

}  // namespace tessary
