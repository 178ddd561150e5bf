// MurmurHash64A against a plain reference, and the hash of logical paths.
#include <gtest/gtest.h>

#include <string>

#include "index/path_hash.h"

namespace tess_test {
namespace {

// MurmurHash64A written the plain way: blocks assembled byte by byte and
// the tail bytes XORed in from the last one down.
uint64_t ReferenceMurmur64A(const std::string& data, uint64_t seed) {
  const uint64_t m = 0xc6a4a7935bd1e995ull;
  const size_t n = data.size();
  // The input length is mixed into the seed before any block is processed.
  uint64_t h = seed ^ (n * m);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t k = 0;
    // Builds each 8-byte block little-endian from its highest byte down, so the result does not
    // depend on the host's byte order.
    for (int b = 7; b >= 0; --b) k = (k << 8) | uint8_t(data[i + b]);
    k *= m;
    k ^= k >> 47;
    k *= m;
    h ^= k;
    h *= m;
  }
  // The leftover 0 to 7 bytes fall through from the highest one down. The single multiply in case
  // 1 runs once after all tail bytes are XORed in.
  switch (n - i) {
    // Each char is cast to uint8_t before widening, so bytes above 0x7F are not sign-extended.
    case 7: h ^= uint64_t(uint8_t(data[i + 6])) << 48; [[fallthrough]];
    case 6: h ^= uint64_t(uint8_t(data[i + 5])) << 40; [[fallthrough]];
    case 5: h ^= uint64_t(uint8_t(data[i + 4])) << 32; [[fallthrough]];
    case 4: h ^= uint64_t(uint8_t(data[i + 3])) << 24; [[fallthrough]];
    case 3: h ^= uint64_t(uint8_t(data[i + 2])) << 16; [[fallthrough]];
    case 2: h ^= uint64_t(uint8_t(data[i + 1])) << 8; [[fallthrough]];
    case 1: h ^= uint64_t(uint8_t(data[i])); h *= m;
  }
  // Final mixing step, applied after the blocks and the tail.
  h ^= h >> 47;
  h *= m;
  h ^= h >> 47;
  return h;
}

uint64_t Murmur(const std::string& s, uint64_t seed) {
  return tessary::murmur_hash64a({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, seed);
}

TEST(PathHash, KnownValue) {
  // Upper and lower case give the same value, and the reference with kPathHashSeed matches it, so
  // the path hash is Murmur of the lowercase text.
  EXPECT_EQ(tessary::hash_logical_path("abc"), 0xb50b79beda529468ull);
  EXPECT_EQ(tessary::hash_logical_path("ABC"), 0xb50b79beda529468ull);
  EXPECT_EQ(ReferenceMurmur64A("abc", tessary::kPathHashSeed), 0xb50b79beda529468ull);
}

TEST(PathHash, MatchesReferenceAtEveryTailLength) {
  // Lengths 0 to 40 cover no block, whole blocks and every tail length;
  // bytes above 0x7F catch sign extension.
  std::string data;
  for (size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Murmur(data, tessary::kPathHashSeed), ReferenceMurmur64A(data, tessary::kPathHashSeed));
    EXPECT_EQ(Murmur(data, 0), ReferenceMurmur64A(data, 0));
    // Appends one high byte per round, for example 0x80 at n = 0 and 0xA5 at n = 1, so each length
    // from 0 to 40 is tested once.
    data += char(0x80 + n * 37);
  }
  for (const char* path :
       {"a/b/c.d", "a/b/c.dd", "a/b/c.dds", "art/tex/stone.d", "art/tex/stone.dd", "art/tex/stone.dds"}) {
    EXPECT_EQ(tessary::hash_logical_path(path), ReferenceMurmur64A(path, tessary::kPathHashSeed)) << path;
  }
}

TEST(PathHash, HashesTheLowercaseFormAndKeepsSeparators) {
  const auto h = tessary::hash_logical_path;
  EXPECT_EQ(h("Art/Textures/Stone.DDS"), h("art/textures/stone.dds"));
  // Lowercasing applies to non-ASCII letters too, and the hash is taken over the UTF-8 bytes of
  // the lowercase form.
  EXPECT_EQ(h("Art/Textures/ÆON.DDS"), ReferenceMurmur64A("art/textures/æon.dds", tessary::kPathHashSeed));
  EXPECT_EQ(h("Data/İ.dat"), ReferenceMurmur64A("data/i\xCC\x87.dat", tessary::kPathHashSeed));
  // Separators are neither converted nor trimmed, so backslashes and a leading or trailing slash
  // each change the hash.
  EXPECT_NE(h("art/textures/stone.dds"), h("art\\textures\\stone.dds"));
  EXPECT_NE(h("art/textures/stone.dds"), h("/art/textures/stone.dds"));
  EXPECT_NE(h("art/textures/stone.dds"), h("art/textures/stone.dds/"));
}

}  // namespace
}  // namespace tess_test
