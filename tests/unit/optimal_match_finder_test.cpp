// The optimal levels' match finders: every listed candidate is a real match,
// lists run longest first, the trie's first candidate is the longest match
// with any earlier position, and the bucket finder's long-match shortcut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/encode/match/bucket_match_finder.h"
#include "codec/encode/match/match_table.h"
#include "codec/encode/match/trie_match_finder.h"
#include "support/brute_force_matches.h"
#include "support/sample_data.h"

namespace {

using tess::MatchPair;
using tess::MatchTable;
using tess_test::Bytes;
using tess_test::SampleKind;

enum class Finder { kBucket, kTrie };

std::string FinderName(Finder f) { return f == Finder::kBucket ? "bucket" : "trie"; }

MatchTable RunFinder(Finder f, const Bytes& data, int32_t preload) {
  MatchTable table;
  const int32_t len = int32_t(data.size());
  EXPECT_TRUE(tess::InitMatchTable(&table, data.data() + preload, len - preload));
  const bool ok =
      f == Finder::kBucket
          ? tess::BucketMatchFinder(data.data(), len, &table, tess::kMatchPairsPerPosition, preload, nullptr)
          : tess::TrieMatchFinder(data.data(), len, &table, tess::kMatchPairsPerPosition, preload, nullptr);
  EXPECT_TRUE(ok);
  return table;
}

std::vector<MatchPair> ListAt(const MatchTable& table, int32_t pos) {
  MatchPair slots[tess::kMatchPairsPerPosition];
  tess::ReadMatchLists(table, pos, 1, slots);
  std::vector<MatchPair> list;
  for (const MatchPair& m : slots)
    if (m.length != 0) list.push_back(m);
  return list;
}

// Every pair is a real match inside the data, and lengths strictly descend.
void ExpectListsReal(const MatchTable& table, const Bytes& data, int32_t preload, const std::string& what) {
  const int32_t len = int32_t(data.size());
  int listed = 0;
  for (int32_t pos = 0; pos < len - preload; ++pos) {
    const int64_t at = int64_t(preload) + pos;
    uint32_t previous = UINT32_MAX;
    for (const MatchPair& m : ListAt(table, pos)) {
      ++listed;
      ASSERT_GT(m.distance, 0u) << what << " at " << at;
      ASSERT_LE(int64_t(m.distance), at) << what << " at " << at;
      ASSERT_LE(at + m.length, len) << what << " at " << at;
      ASSERT_LT(m.length, previous) << what << " at " << at;
      ASSERT_EQ(std::memcmp(&data[size_t(at)], &data[size_t(at - m.distance)], m.length), 0)
          << what << " at " << at << ": " << m.length << " at " << m.distance;
      previous = m.length;
    }
  }
  EXPECT_GT(listed, 0) << what;
}

TEST(OptimalMatchFinders, ListedMatchesAreRealAndLongestFirst) {
  const SampleKind kinds[] = {SampleKind::kText, SampleKind::kBinary, SampleKind::kRuns, SampleKind::kIndexRecords,
                              SampleKind::kMixed};
  for (Finder f : {Finder::kBucket, Finder::kTrie}) {
    for (SampleKind kind : kinds) {
      const Bytes data = tess_test::MakeSample(kind, 40 * 1024, 5);
      for (int32_t preload : {0, 12 * 1024}) {
        MatchTable table = RunFinder(f, data, preload);
        ExpectListsReal(table, data, preload,
                        FinderName(f) + " " + tess_test::SampleName(kind) + " preload " + std::to_string(preload));
      }
    }
  }
}

TEST(OptimalMatchFinders, TrieFirstCandidateIsTheLongestEarlierMatch) {
  // Small inputs, so that the exhaustive search stays cheap; the runs reach
  // the end of the data, where every later position keeps the rest.
  for (SampleKind kind : {SampleKind::kText, SampleKind::kSource, SampleKind::kBinary, SampleKind::kRandom,
                          SampleKind::kRuns, SampleKind::kMixed}) {
    const Bytes data = tess_test::MakeSample(kind, 3000, 9);
    const int32_t len = int32_t(data.size());
    const int32_t preload = 700;
    MatchTable table = RunFinder(Finder::kTrie, data, preload);
    for (int32_t at = preload; at + 5 <= len; ++at) {
      const MatchPair longest = tess_test::LongestEarlierMatch(data.data(), at, len);
      const std::vector<MatchPair> list = ListAt(table, at - preload);
      if (longest.length < 3) {
        EXPECT_TRUE(list.empty()) << tess_test::SampleName(kind) << " at " << at;
        continue;
      }
      ASSERT_FALSE(list.empty()) << tess_test::SampleName(kind) << " at " << at;
      EXPECT_EQ(list[0].length, longest.length) << tess_test::SampleName(kind) << " at " << at;
    }
  }
}

TEST(OptimalMatchFinders, TrieListsNearerShorterMatchesOfTheSamePath) {
  // "abcdefgh" far back, "abcdXY" near: at the last "abcdefgh" the longest
  // match is 8 bytes far, and the 4-byte "abcd" is nearer.
  Bytes data = tess_test::MakeSample(SampleKind::kRandom, 400, 3);
  const char* far = "abcdefgh";
  const char* near_ = "abcdXY";
  std::memcpy(&data[10], far, 8);
  std::memcpy(&data[200], near_, 6);
  std::memcpy(&data[300], far, 8);
  MatchTable table = RunFinder(Finder::kTrie, data, 0);
  const std::vector<MatchPair> list = ListAt(table, 300);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].distance, 290u);
  EXPECT_GE(list[0].length, 8u);
  EXPECT_EQ(list[1].length, 4u);
  EXPECT_EQ(list[1].distance, 100u);
}

TEST(OptimalMatchFinders, BucketWritesTheTailOfALongMatchAndSkipsIt) {
  // 300 random bytes copied once: the copy's first position finds the whole
  // copy, and the positions inside it get the match's tail without a search.
  Bytes data = tess_test::MakeSample(SampleKind::kRandom, 1000, 4);
  std::memcpy(&data[500], &data[100], 300);
  data[499] = uint8_t(data[99] + 1);
  data[800] = uint8_t(data[400] + 1);
  MatchTable table = RunFinder(Finder::kBucket, data, 0);
  std::vector<MatchPair> list = ListAt(table, 500);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].length, 300u);
  EXPECT_EQ(list[0].distance, 400u);
  list = ListAt(table, 501);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].length, 299u);
  EXPECT_EQ(list[0].distance, 400u);
  EXPECT_TRUE(ListAt(table, 502).empty());
  EXPECT_TRUE(ListAt(table, 503).empty());
  for (uint32_t w = 4; w < 300; w += 4) {
    list = ListAt(table, int32_t(500 + w));
    ASSERT_EQ(list.size(), 1u) << w;
    EXPECT_EQ(list[0].length, 300 - w);
  }
  // Lists stop 9 bytes before the end of the data.
  EXPECT_TRUE(ListAt(table, 1000 - 8).empty());
}

TEST(OptimalMatchFinders, TinyInputsListNothing) {
  // The trie lists positions up to 5 bytes before the end, the buckets up
  // to 9 bytes before it.
  for (Finder f : {Finder::kBucket, Finder::kTrie}) {
    for (size_t n : {size_t(0), size_t(4), size_t(f == Finder::kBucket ? 9 : 0)}) {
      const Bytes data(n, 'a');
      MatchTable table = RunFinder(f, data, 0);
      for (int32_t pos = 0; pos < int32_t(n); ++pos) EXPECT_TRUE(ListAt(table, pos).empty()) << FinderName(f) << n;
    }
  }
}

}  // namespace
