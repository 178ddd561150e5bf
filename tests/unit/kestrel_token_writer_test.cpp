// Kestrel token writing: the byte-exact forms of literal runs and matches.
#include <gtest/gtest.h>

#include <vector>

#include "codec/encode/kestrel/kestrel_lazy_parse.h"
#include "codec/encode/kestrel/kestrel_token_writer.h"

namespace tess {
namespace {

using Bytes = std::vector<uint8_t>;

class TokenWriter : public ::testing::Test {
 protected:
  // A 200,000-byte window of distinct-ish bytes; the slice starts at 100,000.
  void SetUp() override {
    window.resize(200000);
    uint32_t x = 12345;
    for (auto& c : window) {
      x = x * 1103515245u + 12345u;
      c = uint8_t((x >> 16) | 1);  // never 0, so no byte equals a zeroed neighbour by accident
    }
    slice = window.data() + 100000;
    ASSERT_TRUE(InitKestrelStreams(s, slice, 90000, false, nullptr));
  }
  Bytes Tokens() const { return Bytes(s.tokens, s.token_cursor); }
  Bytes Lengths() const { return Bytes(s.lengths, s.length_cursor); }
  Bytes Near() const { return Bytes(s.near_offsets, s.near_cursor); }
  Bytes Far() const { return Bytes(s.far_offsets, s.far_cursor); }

  Bytes window;
  const uint8_t* slice = nullptr;
  KestrelStreams s;
};

TEST_F(TokenWriter, LongNearMatchAfterThreeLiterals) {
  EmitToken(s, 100, 3, 1000, -8, slice + 20);
  EXPECT_EQ(Tokens(), (Bytes{0x83, 0x01}));
  EXPECT_EQ(Lengths(), Bytes{9});
  EXPECT_EQ(Near(), (Bytes{0xE8, 0x03}));
  EXPECT_EQ(s.long_token_count, 1u);
  EXPECT_EQ(s.literal_count(), 3u);
}

TEST_F(TokenWriter, FarMatches) {
  // 20 bytes at distance 70,000 right at position 50 of the half.
  EmitToken(s, 20, 0, 70000, -8, slice + 50);
  EXPECT_EQ(Tokens(), Bytes{15});
  EXPECT_TRUE(Lengths().empty());
  // Measured back from the half start: 70,000 - 50.
  EXPECT_EQ(Far(), (Bytes{0x3E, 0x11, 0x01}));
  EXPECT_EQ(s.far_count, 1u);

  KestrelStreams t;
  ASSERT_TRUE(InitKestrelStreams(t, slice, 90000, false, nullptr));
  EmitToken(t, 35, 0, 70000, -8, slice + 50);
  EXPECT_EQ(Bytes(t.tokens, t.token_cursor), Bytes{0x02});
  EXPECT_EQ(Bytes(t.lengths, t.length_cursor), Bytes{6});
}

TEST_F(TokenWriter, FarOffsetIsMeasuredFromTheRealMatchStart) {
  // 12 literals before a far match: the literal tokens must not shift the
  // match position used for the far value.
  EmitLong(s, 20, 12, 70000, -8, slice + 100);
  ASSERT_EQ(s.far_cursor - s.far_offsets, 3);
  uint32_t v = s.far_offsets[0] | (s.far_offsets[1] << 8) | (s.far_offsets[2] << 16);
  EXPECT_EQ(v, 70000u - 112u);
}

TEST_F(TokenWriter, LiteralRuns) {
  // 64 literals: length value 0, token 0x00.
  EmitToken(s, 0, 64, 0, -8, slice);
  EXPECT_EQ(Tokens(), Bytes{0x00});
  EXPECT_EQ(Lengths(), Bytes{0});
  EXPECT_EQ(s.literal_count(), 64u);

  // 63 literals with nothing to split: eight 0x87 tokens, then 7 literals
  // with the match.
  KestrelStreams t;
  ASSERT_TRUE(InitKestrelStreams(t, slice, 90000, false, nullptr));
  std::vector<uint8_t> run(200, 0);
  for (size_t i = 0; i < run.size(); ++i) run[i] = uint8_t(i + 1);  // no byte equals the one 8 before
  EmitToken(t, 4, 63, 500, -8, run.data() + 8);
  Bytes expected(8, 0x87);
  expected.push_back(7 + 8 * 4);
  EXPECT_EQ(Bytes(t.tokens, t.token_cursor), expected);
}

TEST_F(TokenWriter, WriteLengthValueForms) {
  WriteLengthValue(s, 251);
  WriteLengthValue(s, 252);
  WriteLengthValue(s, 1000);
  // 1000 = 252 + 0 + 4 * 187.
  EXPECT_EQ(Lengths(), (Bytes{251, 252, 0, 0, 252, 187, 0}));
  KestrelStreams t;
  ASSERT_TRUE(InitKestrelStreams(t, slice, 90000, false, nullptr));
  WriteFarOffset(t, 0xBFFFFF);
  WriteFarOffset(t, 0xC00000 + (5u << 22) + 7);
  EXPECT_EQ(Bytes(t.far_offsets, t.far_cursor), (Bytes{0xFF, 0xFF, 0xBF, 0x07, 0x00, 0xC0, 0x05}));
}

TEST_F(TokenWriter, SplitLiteralRunTakesSingleRecentBytes) {
  // Ten literals in which only the fourth equals the byte 8 before it.
  std::vector<uint8_t> buf(64);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(0x40 + i);
  const uint8_t* lits = buf.data() + 16;
  buf[16 + 3] = buf[16 + 3 - 8];
  EmitToken(s, 5, 10, 300, -8, lits);
  // 3 literals and a 1-byte recent match, then 6 literals with the match.
  EXPECT_EQ(Tokens(), (Bytes{0x8B, 6 + 8 * 5}));
  EXPECT_EQ(s.literal_count(), 9u);
}

TEST(LazyEvaluation, LazyBetterThresholds) {
  EXPECT_FALSE(LazyBetter({10, 300}, {10, 400}, 0));  // same length one byte later
  EXPECT_TRUE(LazyBetter({12, 300}, {10, 400}, 0));   // two bytes longer
  EXPECT_FALSE(LazyBetter({11, 300}, {10, 400}, 0));  // 5 - 5 = 0
  EXPECT_TRUE(LazyBetter({11, 0}, {10, 400}, 0));     // recent offset saves 16 units
  EXPECT_FALSE(LazyBetter({11, 300}, {10, 400}, 1));  // two positions later: more than 9 units
  EXPECT_TRUE(LazyBetter({12, 300}, {10, 400}, 1));
  EXPECT_FALSE(LazyBetter({14, 70000}, {10, 400}, 1));  // far: 20 - 16 - 5 = -1
  EXPECT_TRUE(LazyBetter({16, 70000}, {10, 400}, 1));   // 30 - 16 - 5 = 9 > 4
}

}  // namespace
}  // namespace tess
