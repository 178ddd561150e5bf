// The optimal levels' driver: how the input is cut into match-finding
// pieces, that every piece's slices get a candidate table based at the piece
// whose lists are real (reaching before the preload through the long-range
// matcher), the restart flag, and round trips at levels 5 to 9.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/encode/driver/compress_blocks.h"
#include "codec/encode/driver/level_options.h"
#include "codec/encode/driver/match_pieces.h"
#include "codec/encode/match/long_range_matcher.h"
#include "codec/encode/match/match_table.h"
#include "support/sample_data.h"
#include "tessary/codec.h"

namespace {

using tess::MatchPiece;
using tess::MatchPiecePlan;
using tess_test::Bytes;
using tess_test::SampleKind;

constexpr int64_t kMiB = 1 << 20;

std::vector<MatchPiece> Pieces(const MatchPiecePlan& plan) {
  std::vector<MatchPiece> pieces;
  for (int64_t cur = 0; cur < plan.end; cur += pieces.back().len) pieces.push_back(tess::NextMatchPiece(plan, cur));
  return pieces;
}

TEST(OptimalPieces, Plans) {
  struct Want {
    int64_t start, len, preload;
  };
  struct Case {
    int64_t n;
    bool bounded;  // level 6 and above
    int64_t lrm_bytes;
    std::vector<Want> pieces;
  };
  const Case cases[] = {
      // Chunk 4 MiB, half 2 MiB: the first piece whole, then halves with a
      // half of preload; the matcher covers the bytes before the last preload.
      {9 * kMiB,
       true,
       6 * kMiB,
       {{0, 4 * kMiB, 0},
        {4 * kMiB, 2 * kMiB, 2 * kMiB},
        {6 * kMiB, 2 * kMiB, 2 * kMiB},
        {8 * kMiB, 1 * kMiB, 2 * kMiB}}},
      // A last piece of up to 5/4 half is taken whole, its preload cut so
      // that preload and piece fit one chunk.
      {8 * kMiB + kMiB / 2,
       true,
       6 * kMiB,
       {{0, 4 * kMiB, 0}, {4 * kMiB, 2 * kMiB, 2 * kMiB}, {6 * kMiB, 2 * kMiB + kMiB / 2, kMiB + kMiB / 2}}},
      {4 * kMiB, true, 0, {{0, 4 * kMiB, 0}}},
      // One byte past a chunk: a piece of it, behind a whole half of preload.
      {4 * kMiB + 1, true, 2 * kMiB, {{0, 4 * kMiB, 0}, {4 * kMiB, 1, 2 * kMiB}}},
      {129, true, 0, {{0, 129, 0}}},
      // Level 5 does not bound its chunks: 64 MiB in one piece.
      {9 * kMiB, false, 0, {{0, 9 * kMiB, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << (c.bounded ? " bounded" : " unbounded"));
    const MatchPiecePlan plan = tess::PlanMatchPieces(0, c.n, c.bounded, tess::kOptionsOptimal);
    EXPECT_EQ(plan.lrm_bytes, c.lrm_bytes);
    const std::vector<MatchPiece> pieces = Pieces(plan);
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].start, c.pieces[i].start) << i;
      EXPECT_EQ(pieces[i].len, c.pieces[i].len) << i;
      EXPECT_EQ(pieces[i].preload, c.pieces[i].preload) << i;
    }
  }
}

TEST(OptimalPieces, NineMiBMatcherHasThreeBlockNodesAndOnePair) {
  const MatchPiecePlan plan = tess::PlanMatchPieces(0, 9 * kMiB, true, tess::kOptionsOptimal);
  const Bytes data = tess_test::MakeSample(SampleKind::kRandom, size_t(plan.lrm_bytes), 3);
  tess::LongRangeMatcher lrm;
  ASSERT_TRUE(tess::BuildLongRangeMatcher(&lrm, data.data(), plan.lrm_bytes, plan.half));
  EXPECT_EQ(lrm.blocks, 3);
  EXPECT_EQ(lrm.levels, 2);
  EXPECT_GT(lrm.nodes[0][2].count, 0u);
  EXPECT_GT(lrm.nodes[1][0].count, 0u);
  // The last piece (from 8 MiB, preload from 6 MiB) views all three blocks.
  EXPECT_EQ(tess::LrmViewBlocks(lrm, data.data() + 6 * kMiB, data.data() + 8 * kMiB), 3);
}

// A slice encoder that checks the table it is handed and gives up.
struct SliceSeen {
  int64_t start_pos;
  int64_t table_base;   // from the window start
  int64_t far_matches;  // sampled first candidates reaching before the table base - 2 MiB
};
const uint8_t* g_window = nullptr;
std::vector<SliceSeen>* g_seen = nullptr;

int CheckingEncodeSlice(tess::lzcoder*, tess::ScratchSlots*, const tess::MatchTable* table, const uint8_t* src,
                        int32_t n, uint8_t*, uint8_t*, int64_t start_pos, int32_t*, float*) {
  EXPECT_NE(table, nullptr);
  if (!table) return -1;
  EXPECT_EQ(src - g_window, start_pos);
  const int64_t first = src - table->base;
  EXPECT_GE(first, 0);
  EXPECT_LE(first + n, table->len);
  SliceSeen seen{start_pos, table->base - g_window, 0};
  std::vector<tess::MatchPair> slots(tess::kMatchPairsPerPosition);
  for (int32_t i = 0; i < n; i += 61) {
    tess::ReadMatchLists(*table, int32_t(first + i), 1, slots.data());
    const tess::MatchPair m = slots[0];
    if (m.length == 0) continue;
    const uint8_t* at = src + i;
    EXPECT_LE(m.distance, at - g_window);
    const uint32_t check = std::min<uint32_t>(m.length, 64);
    EXPECT_EQ(std::memcmp(at, at - m.distance, check), 0) << start_pos + i;
    if (at - m.distance < table->base - 2 * kMiB) ++seen.far_matches;
  }
  g_seen->push_back(seen);
  return -1;
}

TEST(OptimalDriver, NineMiBAtLevelSixInFourPieces) {
  // A 1000-byte pattern repeated (cheap for the trie, whose matches soon
  // run to the end of a piece), with 64 KiB of other bytes at 1 MiB copied
  // into the last piece, where only the long-range matcher can see them.
  Bytes data(size_t(9 * kMiB));
  uint32_t x = 99;
  auto next = [&x] {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return uint8_t(x >> 9);
  };
  for (size_t i = 0; i < 1000; ++i) data[i] = next();
  for (size_t i = 1000; i < data.size(); ++i) data[i] = data[i - 1000];
  for (size_t i = 0; i < 0x10000; ++i) data[size_t(kMiB) + i] = next();
  const size_t copy_at = size_t(8 * kMiB + 4096);
  std::memcpy(&data[copy_at], &data[size_t(kMiB)], 0x10000);

  tess::lzcoder lz;
  lz.codec_id = 11;
  lz.level = 6;
  lz.options = &tess::kOptionsOptimal;
  lz.slice_size = 0x20000;
  lz.speed_tradeoff = 0.14f;
  lz.entropy_flags = 0;
  lz.bounded_chunks = true;
  lz.decoder_type = 10;
  tess::ScratchSlots slots;
  tess::CompressCall call{lz, slots, CheckingEncodeSlice};
  std::vector<SliceSeen> seen;
  g_window = data.data();
  g_seen = &seen;
  Bytes out(data.size() + 0x10000);
  const int64_t written = tess::CompressInput(call, data.data(), data.data(), int64_t(data.size()), out.data());
  g_seen = nullptr;
  ASSERT_EQ(written, int64_t(data.size()) + 2 * 36);  // 36 uncompressed blocks

  // Slices in order, each with its piece's table.
  ASSERT_EQ(seen.size(), 72u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].start_pos, int64_t(i) * 0x20000);
    const int64_t base = seen[i].start_pos < 4 * kMiB   ? 0
                         : seen[i].start_pos < 6 * kMiB ? 4 * kMiB
                         : seen[i].start_pos < 8 * kMiB ? 6 * kMiB
                                                        : 8 * kMiB;
    EXPECT_EQ(seen[i].table_base, base) << i;
  }
  // The slice holding the copy finds it 7 MiB back.
  EXPECT_GT(seen[size_t(copy_at / 0x20000)].far_matches, 100);

  // Only the first block restarts the decoder.
  for (size_t block = 0; block < 36; ++block) {
    const uint8_t head = out[block * (0x40000 + 2)];
    EXPECT_EQ(head, block == 0 ? 0xCC : 0x4C) << block;
  }
}

TEST(OptimalDriver, RoundTripsAtLevelsFiveToNine) {
  // Levels 6 to 9 share the trie, so the several-block input runs at the
  // bucket level and one trie level only.
  std::vector<Bytes> inputs;
  for (size_t n : {size_t(129), size_t(0x10001), size_t(0x20000)})
    inputs.push_back(tess_test::MakeSample(SampleKind::kText, n, 11));
  const Bytes blocks = tess_test::MakeSample(SampleKind::kMixed, 0x40000 * 2 + 0x9000, 12);
  for (int32_t codec : {8, 9, 11, 13}) {
    for (int32_t level = 5; level <= 9; ++level) {
      for (const Bytes* src : std::vector<const Bytes*>{&inputs[0], &inputs[1], &inputs[2], &blocks}) {
        if (src == &blocks && level != 5 && level != 9) continue;
        SCOPED_TRACE(testing::Message() << "codec " << codec << " level " << level << " size " << src->size());
        Bytes stream(src->size() + 0x10000);
        const int32_t c =
            Tess_Compress(codec, src->data(), int32_t(src->size()), stream.data(), int32_t(stream.size()), level);
        ASSERT_GT(c, 0);
        Bytes back(src->size());
        ASSERT_EQ(Tess_Decompress(stream.data(), c, back.data(), back.size()), int32_t(src->size()));
        EXPECT_EQ(back, *src);
      }
    }
  }
}

}  // namespace
