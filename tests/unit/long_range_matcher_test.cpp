// The long-range matcher: which nodes a view holds, and that its answers
// are real matches that reach back before the piece's preload, including
// those found only by extending a later answer backwards.
#include "codec/encode/match/long_range_matcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "support/sample_data.h"

namespace {

using tess::LongRangeMatcher;
using tess::LrmNode;
using tess::LrmView;
using tess_test::Bytes;
using tess_test::SampleKind;

TEST(LongRangeMatcher, ViewsCoverTheirBlocksWithTheKeptNodes) {
  // 300 blocks of 64 bytes: all eight levels exist.
  const Bytes data = tess_test::MakeSample(SampleKind::kBinary, 300 * 64, 2);
  LongRangeMatcher lrm;
  ASSERT_TRUE(tess::BuildLongRangeMatcher(&lrm, data.data(), int64_t(data.size()), 64));
  EXPECT_EQ(lrm.blocks, 300);
  EXPECT_EQ(lrm.levels, 8);

  struct Case {
    int64_t blocks;
    std::vector<std::pair<int, int64_t>> nodes;  // (level, index), in view order
  };
  const Case cases[] = {
      {1, {{0, 0}}},
      {3, {{1, 0}, {0, 2}}},
      {6, {{2, 0}, {1, 2}}},
      {128, {{7, 0}}},
      {255, {{7, 0}, {6, 2}, {5, 6}, {4, 14}, {3, 30}, {2, 62}, {1, 126}, {0, 254}}},
      {256, {{7, 0}, {7, 1}}},
      // 300 = 256 + 32 + 8 + 4: two whole level-7 nodes, then blocks
      // 256..287, 288..295 and 296..299.
      {300, {{7, 0}, {7, 1}, {5, 8}, {3, 36}, {2, 74}}},
  };
  for (const Case& c : cases) {
    LrmView view;
    ASSERT_TRUE(tess::OpenLrmView(&view, lrm, c.blocks, data.data() + data.size(), 0x7FFFFFFF));
    ASSERT_EQ(view.node_count, int(c.nodes.size())) << c.blocks;
    int64_t covered = 0;
    for (int i = 0; i < view.node_count; ++i) {
      const auto [level, index] = c.nodes[size_t(i)];
      const LrmNode* expected = &lrm.nodes[level][size_t(index)];
      EXPECT_EQ(view.nodes[size_t(i)], expected) << c.blocks << " node " << i;
      EXPECT_GT(expected->count, 0u) << c.blocks << " node " << i;
      // Each node starts where the ones before it end.
      EXPECT_EQ(index << level, covered) << c.blocks << " node " << i;
      covered += int64_t(1) << level;
    }
    EXPECT_EQ(covered, c.blocks);
  }
}

TEST(LongRangeMatcher, ViewBlocksRoundUpOnlyBeforeThePiece) {
  const Bytes data(10 * 100, 1);
  LongRangeMatcher lrm;
  ASSERT_TRUE(tess::BuildLongRangeMatcher(&lrm, data.data(), 8 * 100, 100));
  const uint8_t* w = data.data();
  EXPECT_EQ(tess::LrmViewBlocks(lrm, w + 250, w + 400), 3);  // rounded up
  EXPECT_EQ(tess::LrmViewBlocks(lrm, w + 250, w + 290), 2);  // would reach the piece
  EXPECT_EQ(tess::LrmViewBlocks(lrm, w + 790, w + 900), 8);
  EXPECT_EQ(tess::LrmViewBlocks(lrm, w + 950, w + 990), 8);  // capped by the covered bytes
  EXPECT_EQ(tess::LrmViewBlocks(lrm, w, w + 100), 0);
}

TEST(LongRangeMatcher, AnswersAreRealMatchesReachingBeforeThePreload) {
  // Window: 8 blocks of 4 KiB covered, then a 4 KiB preload, then the piece.
  // The piece holds copies of covered bytes; one starts at a covered
  // position that is not sampled (1000 is not a multiple of 6), so only the
  // backward extension of the answer two bytes later finds it.
  const int64_t block = 4096;
  Bytes data = tess_test::MakeSample(SampleKind::kRandom, 14 * block, 7);
  const int64_t from = 8 * block, piece = 10 * block, end = 14 * block;
  struct Copy {
    int64_t dst, src, len;
  };
  const Copy copies[] = {{piece + 100, 1000, 2000}, {piece + 3000, 20000, 700}, {piece + 9000, 5, 40}};
  for (const Copy& c : copies) {
    std::memcpy(&data[size_t(c.dst)], &data[size_t(c.src)], size_t(c.len));
    data[size_t(c.dst - 1)] = uint8_t(data[size_t(c.src - 1)] + 1);
    data[size_t(c.dst + c.len)] = uint8_t(data[size_t(c.src + c.len)] + 1);
  }
  LongRangeMatcher lrm;
  ASSERT_TRUE(tess::BuildLongRangeMatcher(&lrm, data.data(), 8 * block, block));
  const uint8_t* w = data.data();
  LrmView view;
  ASSERT_TRUE(tess::OpenLrmView(&view, lrm, tess::LrmViewBlocks(lrm, w + from, w + piece), w + end, 0x7FFFFFFF));
  ASSERT_EQ(view.node_count, 1);  // the level-3 node

  std::vector<std::pair<uint32_t, uint32_t>> answers(size_t(end - from));
  tess::RestartLrmView(&view, w + from);
  for (int64_t at = from; at < end; ++at) {
    uint32_t d = 0;
    const uint32_t len = tess::QueryLrm(&view, w + at, &d);
    answers[size_t(at - from)] = {len, d};
    if (len == 0) continue;
    ASSERT_GT(d, 0u);
    ASSERT_LE(int64_t(d), at);
    ASSERT_LE(at + len, end) << at;
    ASSERT_EQ(std::memcmp(w + at, w + at - d, len), 0) << at << ": " << len << " at " << d;
    ASSERT_LT(at - int64_t(d), from) << at;  // the matcher only sees bytes before the preload
  }
  for (const Copy& c : copies) {
    const auto [len, d] = answers[size_t(c.dst - from)];
    EXPECT_EQ(len, uint32_t(c.len)) << c.dst;
    EXPECT_EQ(int64_t(d), c.dst - c.src) << c.dst;
    // Inside the copy the answer shrinks with the bytes left.
    const auto [len_in, d_in] = answers[size_t(c.dst + 7 - from)];
    EXPECT_EQ(len_in, uint32_t(c.len - 7)) << c.dst;
    EXPECT_EQ(int64_t(d_in), c.dst - c.src) << c.dst;
  }
}

}  // namespace
