// Condor slices: every token form in every literal mode with one and eight
// token streams, the length list read from both ends, seven recent offsets,
// short distances, the end margins, the exact end of the destination, and
// the failure rules. Whole streams, truncations and corrupted slices:
// slice_decoder_shared_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "codec/decode/lz/lz_decode_args.h"
#include "support/condor_writer.h"
#include "tessary/codec.h"
#include "unit/slice_fault_fixtures.h"

namespace tess_test {
namespace {

using tess::CondorDecodeSlice;

Bytes Lits(size_t n, uint32_t seed = 5) { return RandomBytes(n, seed); }

std::pair<int32_t, Bytes> Decode(const Bytes& stream, size_t dst_len) {
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dst_len]);
  int32_t r = Tess_Decompress(stream.data(), int32_t(stream.size()), dst.get(), dst_len);
  return {r, Bytes(dst.get(), dst.get() + dst_len)};
}

// A 3000-byte slice with every token form: literal counts 0 to 2 in the
// token and 3 and up from the front of the length list (258 and up through a
// long length), matches of 2 to 8 in the token and 9 and up from the back
// (264 and up through a long length), every recent offset and new ones.
CondorSlice EveryTokenForm(Bytes& out, int mode, bool eight, uint32_t scale) {
  CondorSliceBuilder b(out, 3000, mode, eight, scale);
  b.New({}, 2, 8)                 // token 0xE0
      .Recent(Lits(5, 1), 20, 0)  // token 0x1F: count from the front, match from the back
      .New(Lits(1, 2), 8, 11)
      .New(Lits(2, 3), 3, 12)
      .New({}, 4, 13)
      .New(Lits(1, 4), 5, 14)
      .New(Lits(2, 5), 6, 15)
      .New({}, 7, 16)
      .New(Lits(1, 6), 2, 17)  // recent: 17 16 15 14 13 12 11
      .Recent(Lits(1, 7), 2, 6)
      .Recent({}, 3, 5)
      .Recent(Lits(2, 8), 4, 4)
      .Recent(Lits(1, 9), 5, 3)
      .Recent({}, 6, 2)
      .Recent(Lits(2, 10), 7, 1)
      .Recent(Lits(1, 11), 9, 0)
      .Recent(Lits(260, 12), 300, 3)  // long lengths at both ends
      .New(Lits(30, 13), 264, 500)
      .Recent(Lits(40, 14), 17, 1)
      .New(Lits(3, 15), 40, scale ? 3 : 19);
  return b.Finish(Lits(b.remaining(), 16));
}

TEST(CondorDecoder, EveryTokenFormInEveryLiteralMode) {
  for (int mode = 0; mode <= 5; ++mode) {
    for (bool eight : {false, true}) {
      for (bool first : {true, false}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << (eight ? " eight" : " one") << " token streams"
                                        << (first ? " first" : " later"));
        Bytes prefix = first ? Bytes() : RandomBytes(0x20000, 77);
        Bytes out = prefix;
        CondorSlice s = EveryTokenForm(out, mode, eight, first ? 0 : 1);
        for (auto coder : {&StoredCoder, &HuffmanCoder}) {
          Bytes payload = WriteCondorSlice(s, coder);
          std::vector<std::pair<Bytes, int>> slices;
          if (!first) slices.push_back({prefix, 0});
          slices.push_back({payload, mode});
          auto [r, decoded] = Decode(SingleQuantumStream(kCondor, slices), out.size());
          ASSERT_EQ(r, int32_t(out.size()));
          EXPECT_TRUE(decoded == out);
        }
      }
    }
  }
}

TEST(CondorDecoder, LiteralStreamsFollowPositionAndContext) {
  // Mode 3: literals at s, s + 1 and s + 4 come from streams 0, 1 and 0.
  {
    Bytes prefix = RandomBytes(64, 1);
    Bytes out = prefix;
    CondorSliceBuilder b(out, 100, 3);
    b.Recent(Lits(2), 2, 0).Recent(Lits(1), 2, 0);
    CondorSlice s = b.Finish(Lits(b.remaining()));
    EXPECT_EQ(s.literal_streams[0][0], uint8_t(out[64] - out[64 - 8]));
    EXPECT_EQ(s.literal_streams[1][0], uint8_t(out[65] - out[65 - 8]));
    EXPECT_EQ(s.literal_streams[0][1], uint8_t(out[68] - out[68 - 8]));
    SliceDecode r = DecodeOneSlice(CondorDecodeSlice, prefix, 100, WriteCondorSlice(s), 3);
    EXPECT_TRUE(r.output == out);
  }
  // Mode 4: after a previous byte 0x3F the first literal comes from stream 3.
  {
    Bytes prefix = RandomBytes(64, 2);
    prefix.back() = 0x3F;
    Bytes out = prefix;
    CondorSliceBuilder b(out, 100, 4);
    b.Recent(Lits(1), 2, 0);
    CondorSlice s = b.Finish(Lits(b.remaining()));
    EXPECT_EQ(s.literal_streams[3][0], out[64]);
    SliceDecode r = DecodeOneSlice(CondorDecodeSlice, prefix, 100, WriteCondorSlice(s), 4);
    EXPECT_TRUE(r.output == out);
  }
}

// Scaled offsets can express distances below 8 (the encoder writes them down
// to 1): every match and every delta literal equals a byte-by-byte copy.
TEST(CondorDecoder, ShortDistancesRepeatLikeByteCopies) {
  for (int mode = 0; mode <= 5; ++mode) {
    for (uint32_t d = 1; d <= 17; ++d) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " distance " << d);
      Bytes prefix = RandomBytes(40, d);
      Bytes out = prefix;
      CondorSliceBuilder b(out, 1200, mode, d % 2 == 0, 1);
      b.New(Lits(2, d), 8, d)
          .Recent(Lits(1, d + 1), 16, 0)
          .Recent(Lits(7, d + 2), 40, 0)  // delta literals at distance d
          .New(Lits(20, d + 3), 300, d)
          .Recent(Lits(2, d + 4), 2, 0);
      CondorSlice s = b.Finish(Lits(b.remaining(), d + 5));
      Bytes payload = WriteCondorSlice(s);
      for (size_t slack : {size_t(0), size_t(64)}) {
        SliceDecode r = DecodeOneSlice(CondorDecodeSlice, prefix, 1200, payload, mode, slack);
        ASSERT_EQ(r.result, int32_t(payload.size()));
        EXPECT_TRUE(r.output == out);
      }
    }
  }
}

// Short literal runs (the block path) of every length from 0 to 16 at every
// position modulo 16, with delta distances below 8, below 16 and above, in
// every mode; the last of them with the literal streams almost used up (a
// long match fills the slice up to its final 8 literals), where the block
// path gives way to the literal-by-literal one.
TEST(CondorDecoder, ShortRunsAtEveryPositionAndStreamEnd) {
  for (int mode = 0; mode <= 5; ++mode) {
    for (uint32_t d : {3u, 9u, 21u}) {
      for (uint32_t last : {0u, 3u, 9u, 16u}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " distance " << d << " last run " << last);
        Bytes prefix = RandomBytes(64, d);
        Bytes out = prefix;
        const size_t n = 5000;
        CondorSliceBuilder b(out, n, mode, d == 9, 1);
        for (uint32_t i = 0; i < 17 * 16; ++i) {
          const uint32_t lits = i % 17, len = 2 + (i / 17) % 15;
          if (i % 5 == 0) {
            b.New(Lits(lits, i), len, d);
          } else {
            b.Recent(Lits(lits, i), len, 0);
          }
        }
        b.New(Lits(last, 99), 2, d);
        b.Recent({}, uint32_t(b.remaining() - 8), 0);
        CondorSlice s = b.Finish(Lits(8, 98));
        Bytes payload = WriteCondorSlice(s);
        SliceDecode r = DecodeOneSlice(CondorDecodeSlice, prefix, n, payload, mode);
        ASSERT_EQ(r.result, int32_t(payload.size()));
        EXPECT_TRUE(r.output == out);
      }
    }
  }
}

TEST(CondorDecoder, TokensRightUpToTheEndOfAnExactDestination) {
  // The last token ends exactly at the end of the destination (or its
  // literals fill the last 12 bytes); with slack the same slice decodes the
  // same.
  struct Last {
    const char* name;
    uint32_t lits, len, tail;
  };
  const Last lasts[] = {{"short match", 2, 8, 0}, {"long match of 16", 1, 16, 0}, {"literals", 2, 2, 12}};
  for (const Last& last : lasts) {
    for (uint32_t d : {1u, 9u, 100u}) {
      for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(testing::Message() << last.name << " distance " << d << " mode " << mode);
        Bytes prefix = RandomBytes(200, d);
        Bytes out = prefix;
        const size_t n = 300;
        CondorSliceBuilder b(out, n, mode, mode % 2 == 1, 1);
        // Tokens with at most 2 literals and short matches (no end margins
        // apply to them) up to the last token.
        const size_t target = last.lits + last.len + last.tail;
        for (uint32_t i = 0; b.remaining() - target > 9; ++i)
          b.Add(Lits(i % 3, i), 2 + i % 5, i % 4 ? 8 + i % 3 : 20 + i);
        b.Add({}, uint32_t(b.remaining() - target), 8);
        b.New(Lits(last.lits), last.len, d);
        CondorSlice s = b.Finish(Lits(last.tail));
        Bytes payload = WriteCondorSlice(s);
        for (size_t slack : {size_t(0), size_t(1), size_t(64)}) {
          SliceDecode r = DecodeOneSlice(CondorDecodeSlice, prefix, n, payload, mode, slack);
          ASSERT_EQ(r.result, int32_t(payload.size()));
          EXPECT_TRUE(r.output == out);
        }
      }
    }
  }
}

TEST(CondorDecoder, ShortDistanceMatchesNearTheEnd) {
  // Matches at distances 1 to 7 repeat a pattern of fewer than 8 bytes:
  // block copies where the destination has room for them, exact copies
  // where it ends within a block of the match's end. Long matches ending
  // 8 bytes before the slice end leave the final literals behind them.
  struct End {
    uint32_t len, tail;
  };
  const End ends[] = {{3, 0}, {8, 0}, {9, 0}, {16, 0}, {8, 3}, {9, 7}, {17, 8}, {24, 8}, {40, 8}};
  for (const End& e : ends) {
    for (uint32_t d = 1; d <= 7; ++d) {
      for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(testing::Message() << "length " << e.len << " tail " << e.tail << " distance " << d << " mode "
                                        << mode);
        Bytes prefix = RandomBytes(40, d);
        Bytes out = prefix;
        const size_t n = 200;
        CondorSliceBuilder b(out, n, mode, false, 1);
        for (uint32_t i = 0; b.remaining() > e.len + e.tail + 40; ++i) b.Add(Lits(i % 3, i), 2 + i % 30, 1 + i % 7);
        // Up to the last match with matches of at most 9 bytes (or a single
        // literal): nothing that an end margin applies to.
        size_t gap = b.remaining() - e.len - e.tail;
        const size_t lead = gap == 1 ? 1 : 0;
        while (gap > 1) {
          const uint32_t l = gap >= 10 ? 8 : uint32_t(gap);
          b.Add({}, l, 9);
          gap -= l;
        }
        b.New(Lits(lead), e.len, d);
        CondorSlice s = b.Finish(Lits(e.tail));
        Bytes payload = WriteCondorSlice(s);
        for (size_t slack : {size_t(0), size_t(64)}) {
          SliceDecode r = DecodeOneSlice(CondorDecodeSlice, prefix, n, payload, mode, slack);
          ASSERT_EQ(r.result, int32_t(payload.size()));
          EXPECT_TRUE(r.output == out);
        }
      }
    }
  }
}

// The end margins: L is 16 bytes before the slice end.
TEST(CondorDecoder, EndMargins) {
  struct Case {
    const char* name;
    int mode;
    uint32_t run;  // literals of the token under test
    uint32_t len;  // its match length
    size_t end;    // where its literals (or, for long matches, its match) end, from the slice end
    bool ok;
  };
  const Case cases[] = {
      {"mode 0: 25 literals ending at L", 0, 25, 2, 16, true},
      {"mode 0: 25 literals ending past L", 0, 25, 2, 15, false},
      {"mode 1: 25 literals ending past L", 1, 25, 2, 15, false},
      {"mode 1: 24 literals ending past L", 1, 24, 2, 2, true},
      {"mode 2: 26 literals ending past L", 2, 26, 2, 15, false},
      {"mode 2: 25 literals ending past L", 2, 25, 2, 2, true},
      {"mode 3: 3 literals from the list ending past L", 3, 3, 2, 15, false},
      {"mode 5: 3 literals from the list ending past L", 5, 3, 2, 15, false},
      {"mode 5: 3 literals from the list ending at L", 5, 3, 2, 16, true},
      {"mode 3: 2 literals ending past L", 3, 2, 2, 2, true},
      {"mode 4: 40 literals ending past L", 4, 40, 2, 2, true},
      {"long match of 17 ending 7 bytes before the end", 1, 0, 17, 7, false},
      {"long match of 17 ending 8 bytes before the end", 1, 0, 17, 8, true},
      {"long match of 16 ending at the end", 1, 0, 16, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes prefix = RandomBytes(64, 3);
    Bytes out = prefix;
    const size_t n = 200;
    CondorSliceBuilder b(out, n, c.mode, false, 1);
    // The token's literals (or its match, for a token without literals) end
    // c.end bytes before the slice end.
    const size_t before = n - c.end - c.run - (c.run ? 0 : c.len);
    // Up to there, short matches only, to which no margin applies.
    b.Add(Lits(2, 1), 2, 9);
    while (b.remaining() - (n - before) > 9) b.Add({}, 8, 9);
    b.Add({}, uint32_t(b.remaining() - (n - before)), 9);
    b.New(Lits(c.run, 2), c.len, 8);
    CondorSlice s = b.Finish(Lits(b.remaining(), 3));
    ASSERT_EQ(out.size(), prefix.size() + n);
    EXPECT_EQ(DecodeOneSlice(CondorDecodeSlice, prefix, n, WriteCondorSlice(s), c.mode).result,
              c.ok ? int32_t(WriteCondorSlice(s).size()) : -1);
  }
}

using FaultFixture = CondorFaultFixture;

// The fixture's last token: its literals start at 994.
constexpr size_t kLastStart = 994;
constexpr size_t kLastStream = kLastStart % 8;

TEST(CondorDecoder, FailureRules) {
  struct Case {
    const char* name;
    std::function<void(CondorSlice&)> alter;
    int mode = 3;
    size_t payload_size = 0;  // cut the payload to this size when not 0
  };
  const Case cases[] = {
      {"mode 6", nullptr, 6},
      {"payload of 12 bytes", nullptr, 3, 12},
      {"token stream exhausted",
       [](CondorSlice& s) {
         s.token_streams[(kLastStream + 1) % 8].push_back(s.token_streams[kLastStream].back());
         s.token_streams[kLastStream].pop_back();
       }},
      {"long match with no length left", [](CondorSlice& s) { s.token_streams[kLastStream].back() |= 7; }},
      {"literal count with no length left", [](CondorSlice& s) { s.token_streams[kLastStream].back() |= 0x18; }},
      {"literal stream exhausted", [](CondorSlice& s) { s.literal_streams[kLastStart % 4].pop_back(); }},
      {"match passing the slice end", [](CondorSlice& s) { s.token_streams[kLastStream].back() += 1; }},
      {"distance 0", [](CondorSlice& s) { s.ol.offsets[0] = CodeOffset(0, 1); }},
      {"distance reaching before the window", [](CondorSlice& s) { s.ol.offsets[0] = CodeOffset(0x103, 1); }},
      {"distance left over", [](CondorSlice& s) { s.ol.offsets.push_back(CodeOffset(9, 1)); }},
      {"length left between front and back",
       [](CondorSlice& s) { s.ol.length_codes.insert(s.ol.length_codes.begin() + 3, 0); }},
      {"bit area one byte too long",
       [](CondorSlice& s) {
         Bytes area = WriteBitArea(s.ol);
         area.insert(area.begin() + 1, 0);
         s.ol.bit_area = area;
       }},
  };
  FaultFixture f;
  {
    Bytes payload = WriteCondorSlice(f.slice);
    SliceDecode ok = DecodeOneSlice(CondorDecodeSlice, f.prefix, 1000, payload, 3);
    ASSERT_EQ(ok.result, int32_t(payload.size()));
    ASSERT_TRUE(ok.output == f.out);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CondorSlice s = f.slice;
    if (c.alter) c.alter(s);
    Bytes payload = WriteCondorSlice(s);
    if (c.payload_size) payload.resize(c.payload_size);
    EXPECT_EQ(DecodeOneSlice(CondorDecodeSlice, f.prefix, 1000, payload, c.mode).result, -1);
  }
}

// A fault in a token far from the slice end, where short runs and matches
// are written as whole blocks: caught there as at the end, in every literal
// layout that has its own block path, with one and eight token streams. The
// slice holds short tokens only, so its length list is empty: the loop's
// reads of the next length and the next new distance stay inside their
// lists however they run out.
TEST(CondorDecoder, FaultsAwayFromTheSliceEnd) {
  struct Case {
    const char* name;
    std::function<void(CondorSlice&)> alter;
  };
  // A token from the middle of the first token stream on that takes a
  // recent offset.
  const auto token = [](CondorSlice& s) -> uint8_t& {
    Bytes& tokens = s.token_streams[0];
    size_t i = tokens.size() / 2;
    while (tokens.at(i) >> 5 == 7) ++i;
    return tokens[i];
  };
  const Case cases[] = {
      {"literal count with no length left", [&](CondorSlice& s) { token(s) |= 0x18; }},
      {"long match with no length left", [&](CondorSlice& s) { token(s) |= 7; }},
      {"distance reaching before the window", [](CondorSlice& s) { s.ol.offsets[2] = CodeOffset(0x300, 1); }},
      {"distance 0", [](CondorSlice& s) { s.ol.offsets[2] = CodeOffset(0, 1); }},
      {"one new distance too many", [&](CondorSlice& s) { token(s) |= 0xE0; }},
      {"literal stream exhausted",
       [](CondorSlice& s) {
         // The stream of the slice's first literal (by position, run start
         // or context), cut to two bytes.
         Bytes& lits = s.literal_streams[s.mode == 2 ? 1 : s.mode == 4 ? 0x3F >> 4 : 0];
         lits.resize(2);
       }},
  };
  const std::pair<int, bool> forms[] = {{0, false}, {1, false}, {2, false}, {4, false}, {3, true}, {5, true}};
  for (const auto& [mode, eight] : forms) {
    Bytes prefix = RandomBytes(0x100, 21);
    prefix.back() = 0x3F;
    Bytes out = prefix;
    CondorSliceBuilder b(out, 2000, mode, eight, 1);
    for (uint32_t i = 0; i < 40; ++i) {
      if (i % 4 == 0) {
        b.New(Lits(1 + i % 2, i), 2 + i % 7, 9 + 3 * i);
      } else {
        b.Recent(Lits(i % 3, i), 2 + i % 7, int(i % 7));
      }
    }
    CondorSlice valid = b.Finish(Lits(b.remaining(), 99));
    ASSERT_TRUE(valid.ol.length_codes.empty());
    {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " valid");
      Bytes payload = WriteCondorSlice(valid);
      SliceDecode ok = DecodeOneSlice(CondorDecodeSlice, prefix, 2000, payload, mode);
      ASSERT_EQ(ok.result, int32_t(payload.size()));
      ASSERT_TRUE(ok.output == out);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " " << c.name);
      CondorSlice s = valid;
      c.alter(s);
      EXPECT_EQ(DecodeOneSlice(CondorDecodeSlice, prefix, 2000, WriteCondorSlice(s), mode).result, -1);
    }
  }
}

TEST(CondorDecoder, TokenStreamMarker) {
  // 0x83 introduces eight token streams; any other byte with bit 7 set fails.
  FaultFixture f;
  Bytes payload = WriteCondorSlice(f.slice);
  std::vector<Bytes> coded;
  for (const Bytes& t : f.slice.token_streams) coded.push_back(StoredArray(t));
  const size_t marker = payload.size() - WriteBitArea(f.slice.ol).size() - PlainMultiArray(coded).size() - 1;
  ASSERT_EQ(payload[marker], 0x83);
  for (uint8_t b : {0x82, 0x84, 0x80}) {
    payload[marker] = b;
    EXPECT_EQ(DecodeOneSlice(CondorDecodeSlice, f.prefix, 1000, payload, 3).result, -1) << int(b);
  }
}

}  // namespace
}  // namespace tess_test
