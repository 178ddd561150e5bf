// Match search rules of the hash-based match finders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/encode/match/three_table_hasher.h"

namespace tess {
namespace {

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  uint32_t x = seed;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = uint8_t(x);
  }
  return b;
}

TEST(MatchRules, BetterMatchAndKeepHashMatch) {
  struct {
    uint32_t l1, d1, l2, d2;
    bool better;
  } cases[] = {
      {10, 40, 10, 300, true},                                   // equal length: smaller distance
      {10, 300, 10, 40, false},   {11, 300, 10, 40, true},       // both near: longer
      {15, 70000, 10, 40, false},                                // far must be 6 longer than near
      {16, 70000, 10, 40, true},  {5, 40, 10, 70000, true},      // near may be 5 shorter than far
      {4, 40, 10, 70000, false},  {12, 70000, 11, 80000, true},  // both far: longer
  };
  for (const auto& c : cases) EXPECT_EQ(BetterMatch(c.l1, c.d1, c.l2, c.d2), c.better) << c.l1 << " " << c.d1;

  EXPECT_TRUE(KeepHashMatch(1, 4, 40));      // no real recent match
  EXPECT_FALSE(KeepHashMatch(3, 4, 40));     // 3 recent bytes beat a 4-byte search
  EXPECT_TRUE(KeepHashMatch(3, 5, 40));      // ... not a 5-byte near one
  EXPECT_FALSE(KeepHashMatch(3, 7, 70000));  // far needs rlen + 5
  EXPECT_TRUE(KeepHashMatch(3, 8, 70000));
  EXPECT_FALSE(KeepHashMatch(2, 3, 40));
}

TEST(MatchRules, MinLengthTableClasses) {
  MinLengthTable t = MakeMinLengthTable(10, 4);
  EXPECT_EQ(t(1), 4u);
  EXPECT_EQ(t(0xFFFF), 4u);
  EXPECT_EQ(t(0x10000), 10u);
  EXPECT_EQ(t(0xFFFFF), 10u);
  EXPECT_EQ(t(0x100000), 14u);
  EXPECT_EQ(t(0x3FFFFF), 14u);
  EXPECT_EQ(t(0x400000), 32u);
  EXPECT_EQ(MakeMinLengthTable(14, 4)(0x100000), 22u);
}

TEST(MatchRules, MatchLengthStopsAtLimitAndOverlaps) {
  std::vector<uint8_t> b(64, 'a');
  b[40] = 'b';
  EXPECT_EQ(MatchLength(b.data() + 10, b.data() + 64, 1), 30u);  // overlapping copy of 'a'
  EXPECT_EQ(MatchLength(b.data() + 10, b.data() + 20, 1), 10u);  // limit
  EXPECT_EQ(MatchLength(b.data() + 41, b.data() + 64, 1), 0u);
}

class ThreeTableSearch : public ::testing::Test {
 protected:
  // Inserts every position before q, as a parse that found nothing would.
  void Prepare(const std::vector<uint8_t>& data, size_t q) {
    ASSERT_TRUE(InitThreeTableHasher(h, 17, data.data()));
    SetCursor(h, data.data());
    InsertMatch(h, data.data(), uint32_t(q));
  }
  LzMatch Find(const std::vector<uint8_t>& data, size_t q, const uint8_t* lit_start = nullptr, int64_t r = -8) {
    return FindBestMatch(data.data() + q, data.data() + data.size() - 16, lit_start ? lit_start : data.data() + q, r, h,
                         1u << 30, 4, table);
  }
  ThreeTableHasher h;
  MinLengthTable table = MakeMinLengthTable(10, 4);
};

TEST_F(ThreeTableSearch, RepeatedByteTakesTheRecentOffset) {
  std::vector<uint8_t> data(1000, 0x41);
  Prepare(data, 100);
  LzMatch m = Find(data, 100);
  EXPECT_EQ(m.distance, 0u);
  EXPECT_EQ(m.length, 1000u - 16 - 100);
}

TEST_F(ThreeTableSearch, EqualNearLengthsPreferTheSmallerDistance) {
  std::vector<uint8_t> data = Noise(4000, 1);
  const size_t q = 2000;
  // The same 12 bytes at distances 40 and 300, then different bytes.
  std::memcpy(&data[q - 300], &data[q], 12);
  std::memcpy(&data[q - 40], &data[q], 12);
  Prepare(data, q);
  LzMatch m = Find(data, q);
  EXPECT_EQ(m.distance, 40u);
  EXPECT_EQ(m.length, 12u);
  // A longer copy further back wins.
  std::vector<uint8_t> longer = data;
  std::memcpy(&longer[q - 300], &longer[q], 20);
  Prepare(longer, q);
  EXPECT_EQ(Find(longer, q).distance, 300u);
}

TEST_F(ThreeTableSearch, ShortDistancesOnlyThroughDistanceEight) {
  std::vector<uint8_t> data = Noise(4000, 2);
  const size_t q = 2000;
  // A period of 5: distance 5 is never a candidate; the same bytes repeat at
  // distance 10, but the search checks 8 only, which does not match here.
  for (size_t i = q - 5; i < q + 30; ++i) data[i] = data[i - 5] = uint8_t(i % 5 + 1);
  Prepare(data, q);
  LzMatch m = Find(data, q);
  EXPECT_NE(m.distance, 5u);
  // A period of 8 is found at distance 8.
  std::vector<uint8_t> eight = Noise(4000, 3);
  for (size_t i = q - 8; i < q + 30; ++i) eight[i] = uint8_t(i % 8 + 1);
  Prepare(eight, q);
  m = Find(eight, q, nullptr, -16);
  EXPECT_EQ(m.distance, 8u);
  EXPECT_EQ(m.length, 30u);
}

TEST_F(ThreeTableSearch, RecentOffsetAgainstSearchedMatches) {
  std::vector<uint8_t> data = Noise(4000, 4);
  const size_t q = 2000;
  std::memcpy(&data[q - 100], &data[q], 4);  // 4 bytes at distance 100
  // k bytes at the recent offset (distance 8), then a mismatch.
  auto with_recent = [&](int k) {
    std::vector<uint8_t> d = data;
    for (int i = 0; i < k; ++i) d[q - 8 + i] = d[q + i];
    d[q - 8 + k] = uint8_t(d[q + k] + 1);
    return d;
  };
  struct {
    int recent_bytes;
    size_t literals_pending;
    uint32_t length, distance;
  } cases[] = {
      {3, 0, 3, 0},    // 3 recent bytes beat a 4-byte search
      {2, 0, 4, 100},  // 2 recent bytes lose to a search 2 bytes longer
      {3, 64, 3, 0},   // after 64 literals a 3-byte recent match still counts...
      {2, 64, 0, 0},   // ...a 2-byte one does not, and new offsets need 5 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recent_bytes * 100 + c.literals_pending);
    std::vector<uint8_t> d = with_recent(c.recent_bytes);
    Prepare(d, q);
    LzMatch m = Find(d, q, d.data() + q - c.literals_pending);
    EXPECT_EQ(m.length, c.length);
    EXPECT_EQ(m.distance, c.distance);
  }
}

TEST_F(ThreeTableSearch, FarMatchesNeedTheirClassLength) {
  const size_t q = 150000, far = 70000;
  for (size_t len : {9u, 11u}) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> data = Noise(200000, 5);
    std::memcpy(&data[q - far], &data[q], len);
    ASSERT_TRUE(InitThreeTableHasher(h, 17, data.data()));
    // Only the far position is in the tables.
    SetCursor(h, data.data() + q - far);
    InsertMatch(h, data.data() + q - far, 1);
    LzMatch m = Find(data, q);
    if (len < 10) {
      EXPECT_LT(m.length, 4u);
    } else {
      EXPECT_EQ(m.distance, far);
      EXPECT_EQ(m.length, len);
    }
  }
}

}  // namespace
}  // namespace tess
