// The bucket hasher's contract, for every shape the codecs use: candidates
// newest first across both rows, the oldest dropping out, buckets that never
// touch each other, and a tag mask that agrees with the entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/encode/match/bucket_hasher.h"

namespace tess_test {
namespace {

using tess::BucketHasher;

struct Shape {
  int ways;
  int rows;
};

constexpr Shape kShapes[] = {{2, 1}, {4, 1}, {2, 2}, {4, 2}};

// Deterministic bytes: a small generator, so that hashes spread.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = uint8_t(seed >> 24);
  }
  return v;
}

TEST(BucketHasher, NewestFirstAcrossRowsAndOldestDrops) {
  // Eight-byte records repeat: every record start hashes to the same bucket.
  std::vector<uint8_t> data(64 * 16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t("abcdefgh"[i % 8]);
  for (const Shape shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.ways) + " ways x " + std::to_string(shape.rows) + " rows");
    BucketHasher h;
    ASSERT_TRUE(h.Init(12, 4, data.data(), shape.ways, shape.rows));
    const int size = h.Candidates();
    ASSERT_EQ(size, shape.ways * shape.rows);
    const BucketHasher::Slot slot = h.Hash(&data[0]);
    // One more insert than the bucket holds: the first one drops out.
    for (int i = 0; i <= size; ++i) {
      ASSERT_EQ(h.Hash(&data[8 * i]).bucket, slot.bucket);
      h.Insert(&data[8 * i], slot);
    }
    for (int k = 0; k < size; ++k) {
      const uint32_t e = h.Entry(slot, k);
      EXPECT_EQ(e & BucketHasher::kPositionMask, uint32_t(8 * (size - k))) << "candidate " << k;
      EXPECT_EQ(e >> 26, slot.tag);
    }
    EXPECT_EQ(h.TagMatches(slot), (1u << size) - 1);
  }
}

TEST(BucketHasher, TagMaskMatchesEntriesAndBucketsStayApart) {
  const std::vector<uint8_t> data = Bytes(1 << 16, 7);
  for (const Shape shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.ways) + " ways x " + std::to_string(shape.rows) + " rows");
    BucketHasher h;
    // Few bits, so that buckets fill and tags of different hashes meet.
    ASSERT_TRUE(h.Init(9, 4, data.data(), shape.ways, shape.rows));
    // A reference model: each bucket a list of entries, newest first.
    std::vector<std::vector<uint32_t>> model(size_t(1) << 12);
    for (size_t p = 0; p + 8 <= data.size(); p += 3) {
      const BucketHasher::Slot s = h.Hash(&data[p]);
      std::vector<uint32_t>& b = model[s.bucket];
      b.insert(b.begin(), (s.tag << 26) | uint32_t(p));
      if (b.size() > size_t(h.Candidates())) b.pop_back();
      h.Insert(&data[p], s);
    }
    for (size_t p = 1; p + 8 <= data.size(); p += 97) {
      const BucketHasher::Slot s = h.Hash(&data[p]);
      const std::vector<uint32_t>& b = model[s.bucket];
      uint32_t want = 0;
      for (int k = 0; k < h.Candidates(); ++k) {
        const uint32_t e = k < int(b.size()) ? b[size_t(k)] : 0;  // empty entries are zero
        ASSERT_EQ(h.Entry(s, k), e) << "position " << p << " candidate " << k;
        if ((e >> 26) == s.tag) want |= 1u << k;
      }
      ASSERT_EQ(h.TagMatches(s), want) << "position " << p;
    }
  }
}

}  // namespace
}  // namespace tess_test
