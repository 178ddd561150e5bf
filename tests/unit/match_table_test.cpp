/*
 * Tests the variable-length codes that the match table uses for match lengths and distances,
 * pinning the bytes at the points where a code grows and checking round trips up to 0x7FFFFFFF. It
 * then stores match lists at chosen positions, reads a span back into fixed slots of
 * kMatchPairsPerPosition pairs each, and checks that lists filled by brute force hold real matches
 * with strictly falling lengths. Every check goes through the public write, store and read calls,
 * so the writer and reader formats must stay in step.
 */
#include "codec/encode/match/match_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/brute_force_matches.h"

namespace {

using tess::MatchPair;
using Bytes = std::vector<uint8_t>;

// The writer returns its end pointer, so the vector holds exactly the bytes written for v, however
// many that is.
Bytes LengthBytes(uint32_t v) {
  uint8_t buf[16];
  return Bytes(buf, tess::WriteMatchLength(buf, v));
}

Bytes DistanceBytes(uint32_t v) {
  uint8_t buf[16];
  return Bytes(buf, tess::WriteMatchDistance(buf, v));
}

// Each pair of checks sits on either side of a value where the code gains a byte, so a shifted
// boundary shows up as a length change.
TEST(MatchTable, ListCodesAtTheirBoundaries) {
  EXPECT_EQ(LengthBytes(0), Bytes({0x02}));
  EXPECT_EQ(LengthBytes(253), Bytes({0xFF}));
  EXPECT_EQ(LengthBytes(254), Bytes({0x00, 0x08}));
  EXPECT_EQ(LengthBytes(255), Bytes({0x01, 0x08}));
  EXPECT_EQ(DistanceBytes(1), Bytes({0x20, 0x01}));
  EXPECT_EQ(DistanceBytes(57343), Bytes({0xFF, 0xFF}));
  EXPECT_EQ(DistanceBytes(57344), Bytes({0x00, 0x00, 0x80}));
}

TEST(MatchTable, CodesRoundTripAcrossContinuationSteps) {
  // Width 3 continues from w = 248, width 7 from w = 128: test both sides of
  // the first few steps and the largest values a chunk can produce.
  std::vector<uint32_t> lengths = {1,
                                   2,
                                   253,
                                   254,
                                   255,
                                   256,
                                   254 + 2 * 247,
                                   254 + 2 * 248,
                                   254 + 2 * 249,
                                   254 + 2 * (248 + 8 * 248),
                                   254 + 2 * (248 + 8 * 248) + 2,
                                   0x4000000,
                                   0x7FFFFFFF};
  for (uint32_t v : lengths) {
    uint8_t buf[16];
    uint8_t* end = tess::WriteMatchLength(buf, v);
    // Besides the size cap, the reader must stop at the same pointer the writer returned, so
    // neither side may consume a byte more or less than the other.
    ASSERT_LE(end - buf, 12);
    uint32_t back = 0;
    EXPECT_EQ(tess::ReadMatchLength(buf, &back), end) << v;
    EXPECT_EQ(back, v);
  }
  std::vector<uint32_t> distances = {1,
                                     8191,
                                     8192,
                                     57343,
                                     57344,
                                     57344 + 8191,
                                     57344 + 127 * 8192,
                                     57344 + 128 * 8192,
                                     57344 + 129 * 8192,
                                     0x40000000,
                                     0x7FFFFFFF};
  for (uint32_t v : distances) {
    uint8_t buf[16];
    uint8_t* end = tess::WriteMatchDistance(buf, v);
    // Every distance up to 0x7FFFFFFF must fit in five bytes.
    ASSERT_LE(end - buf, 5);
    uint32_t back = 0;
    EXPECT_EQ(tess::ReadMatchDistance(buf, &back), end) << v;
    EXPECT_EQ(back, v);
  }
}

// Lists go to positions 1, 3 and 5 only, so positions 0, 2 and 4 must read back empty.
TEST(MatchTable, ListsReadBackInOrderAndEndAtFour) {
  std::vector<uint8_t> base(64);
  tess::MatchTable table;
  ASSERT_TRUE(tess::InitMatchTable(&table, base.data(), 5));
  const MatchPair five[] = {{300, 70000}, {100, 5}, {40, 1}, {10, 0x3FFFFFFF}, {4, 2}};
  ASSERT_TRUE(tess::StoreMatchList(&table, 1, five, 5));
  const MatchPair two[] = {{254, 57344}, {253, 57343}};
  ASSERT_TRUE(tess::StoreMatchList(&table, 5, two, 2));
  // Many lists force the store to grow past its first capacity.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(tess::StoreMatchList(&table, 3, five, 5));

  std::vector<MatchPair> out(6 * tess::kMatchPairsPerPosition);
  // Positions 0 to 5 are read, one block of kMatchPairsPerPosition slots each, which is how the
  // at() helper indexes out.
  tess::ReadMatchLists(table, 0, 6, out.data());
  auto at = [&](int pos, int k) { return out[size_t(pos) * tess::kMatchPairsPerPosition + size_t(k)]; };
  EXPECT_EQ(at(0, 0).length, 0u);
  // Position 3 was stored 40 times with the same list and must read back like position 1; only the
  // first four of the five pairs are checked.
  for (int pos : {1, 3}) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(at(pos, k).length, five[k].length);
      EXPECT_EQ(at(pos, k).distance, five[k].distance);
    }
  }
  EXPECT_EQ(at(5, 0).length, 254u);
  EXPECT_EQ(at(5, 0).distance, 57344u);
  EXPECT_EQ(at(5, 1).length, 253u);
  EXPECT_EQ(at(5, 1).distance, 57343u);
  // A list shorter than its slots ends with a zero length.
  EXPECT_EQ(at(5, 2).length, 0u);
  EXPECT_EQ(at(4, 0).length, 0u);
}

TEST(MatchTable, BruteForceListsAreRealMatchesLongestFirst) {
  std::string text = "abcabcabcdabcdeabcabcabcdabcdefffffffabcabc";
  const uint8_t* data = reinterpret_cast<const uint8_t*>(text.data());
  int32_t len = int32_t(text.size());
  tess::MatchTable table;
  // The table is indexed from data position 4, so list e - 4 belongs to data position e, which the
  // loop below relies on.
  tess_test::FillBruteForceMatchTable(&table, data, len, 4);
  std::vector<MatchPair> out(size_t(len) * tess::kMatchPairsPerPosition);
  tess::ReadMatchLists(table, 0, len - 4, out.data());
  for (int32_t e = 4; e < len; ++e) {
    const MatchPair* list = &out[size_t(e - 4) * tess::kMatchPairsPerPosition];
    uint32_t longest = tess_test::LongestEarlierMatch(data, e, len).length;
    // A longest earlier match shorter than 3 bytes leaves the list empty, with a zero length
    // first.
    EXPECT_EQ(list[0].length, longest >= 3 ? longest : 0u) << e;
    // Walking stops at the first zero length, which ends a short list.
    for (int k = 0; k < tess::kMatchPairsPerPosition && list[k].length; ++k) {
      ASSERT_LE(list[k].distance, uint32_t(e));
      EXPECT_EQ(0, std::memcmp(data + e, data + e - list[k].distance, list[k].length)) << e;
      if (k) {
        EXPECT_LT(list[k].length, list[k - 1].length);
      }
    }
  }
}

}  // namespace
