// Falcon slices: every token form, plain and scaled offsets, long lengths,
// the recent-offset rotation, both literal modes, short distances, the exact
// end of the destination, and the failure rules. Whole streams, truncations
// and corrupted slices: slice_decoder_shared_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decode/stream_decoder.h"
#include "support/falcon_writer.h"
#include "tessary/codec.h"
#include "unit/slice_fault_fixtures.h"

namespace tess_test {
namespace {

using tess::FalconDecodeSlice;

Bytes Lits(size_t n, uint32_t seed = 5) { return RandomBytes(n, seed); }

std::pair<int32_t, Bytes> Decode(const Bytes& stream, size_t dst_len) {
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dst_len]);
  int32_t r = Tess_Decompress(stream.data(), int32_t(stream.size()), dst.get(), dst_len);
  return {r, Bytes(dst.get(), dst.get() + dst_len)};
}

// A 3000-byte slice with every token form: literal counts 0 to 2 in the
// token and 3 and up from the lengths (258 and up through a long length),
// matches of 2 to 16 in the token and 17 and up from the lengths, every
// recent offset and new ones.
FalconSlice EveryTokenForm(Bytes& out, int mode, uint32_t scale) {
  FalconSliceBuilder b(out, 3000, mode, scale);
  b.Recent({}, 2, 0)                 // token 0x00: 2 bytes at the initial distance 8
      .New(Lits(3, 1), 2, 12)        // token 0xC3: the literal count from the lengths
      .New(Lits(1, 2), 16, 9)        // overlapping
      .New(Lits(2, 3), 17, 30)       // match length code 0
      .Recent({}, 5, 1)              // 9 to the front: (9, 30, 12)
      .Recent(Lits(1, 4), 9, 2)      // 12 to the front: (12, 9, 30)
      .Recent(Lits(4, 5), 271, 0)    // match length code 254
      .Recent(Lits(258, 6), 272, 1)  // code 255 with long length 0, twice
      .New(Lits(300, 7), 1000, 500)  // long lengths 42 and 728
      .Recent(Lits(10, 8), 3, 2);
  return b.Finish(Lits(b.remaining(), 9));
}

TEST(FalconDecoder, EveryTokenFormWithEveryOffsetCoding) {
  for (int mode : {0, 1}) {
    for (uint32_t scale : {0u, 1u, 5u}) {
      for (bool first : {true, false}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " scale " << scale << (first ? " first" : " later"));
        Bytes prefix = first ? Bytes() : RandomBytes(0x20000, 77);
        Bytes out = prefix;
        FalconSlice s = EveryTokenForm(out, mode, scale);
        ASSERT_EQ(s.tokens[0], 0x00);
        ASSERT_EQ(s.tokens[1], 0xC3);
        for (auto coder : {&StoredCoder, &HuffmanCoder, &TansCoder}) {
          Bytes payload = WriteFalconSlice(s, coder);
          std::vector<std::pair<Bytes, int>> slices;
          if (!first) slices.push_back({prefix, 0});
          slices.push_back({payload, mode});
          auto [r, decoded] = Decode(SingleQuantumStream(kFalcon, slices), out.size());
          ASSERT_EQ(r, int32_t(out.size()));
          EXPECT_TRUE(decoded == out);
        }
      }
    }
  }
}

TEST(FalconDecoder, PlainOffsetCodesAtTheirLimits) {
  // Code 0x00 with extra bits 0000 is distance 8; code 0xEF with 18 one bits
  // the largest distance of the short form; 0xF0 and up the long form.
  EXPECT_EQ(CodeOffset(8, 0).code, 0x00);
  EXPECT_EQ(CodeOffset(8, 0).bits, 0u);
  const uint32_t largest_short = 16 * ((1u << 19) - 1) + 15 - 248;
  EXPECT_EQ(CodeOffset(largest_short, 0).code, 0xEF);
  EXPECT_EQ(CodeOffset(largest_short, 0).bits, (1u << 18) - 1);
  EXPECT_EQ(CodeOffset(largest_short + 1, 0).code, 0xF0);

  Bytes prefix = RandomBytes(0x840000, 3);
  Bytes out = prefix;
  FalconSliceBuilder b(out, 500, 1);
  b.New(Lits(1), 20, 8)
      .New(Lits(2), 20, largest_short)
      .New(Lits(3), 20, largest_short + 1)
      .New(Lits(4), 20, 0x83FFF0)
      .New(Lits(5), 20, 0x10000);
  FalconSlice s = b.Finish(Lits(b.remaining()));
  Bytes payload = WriteFalconSlice(s);
  SliceDecode r = DecodeOneSlice(FalconDecodeSlice, prefix, 500, payload, 1);
  ASSERT_EQ(r.result, int32_t(payload.size()));
  EXPECT_TRUE(r.output == out);
}

// Enough new offsets that the bit area is read both where every read's
// eight-byte window lies inside it and across its last bytes, with extra
// bits of every width from both streams: small and mid distances, and for
// plain codes the largest short-form ones and the long form (up to 31 extra
// bits in one read).
TEST(FalconDecoder, ManyNewOffsetsAcrossTheWholeBitArea) {
  const uint32_t largest_short = 16 * ((1u << 19) - 1) + 15 - 248;
  Bytes prefix = RandomBytes(0x840000, 4);
  for (uint32_t scale : {0u, 1u, 5u}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    Bytes out = prefix;
    FalconSliceBuilder b(out, 4000, 1, scale);
    for (uint32_t i = 0; i < 150; ++i) {
      const uint32_t spread[] = {8 + i, 100 + 37 * i, uint32_t(1) << (4 + i % 19), largest_short - i, 0x83FFF0 - 7 * i};
      b.New(Lits(i % 3, i), 20, spread[i % (scale == 0 ? 5 : 3)]);
    }
    FalconSlice s = b.Finish(Lits(b.remaining()));
    Bytes payload = WriteFalconSlice(s);
    SliceDecode r = DecodeOneSlice(FalconDecodeSlice, prefix, 4000, payload, 1);
    ASSERT_EQ(r.result, int32_t(payload.size()));
    EXPECT_TRUE(r.output == out);
  }
}

// Scaled offsets can express distances below 8: every match and every delta
// literal equals a byte-by-byte copy, whatever the distance.
TEST(FalconDecoder, ShortDistancesRepeatLikeByteCopies) {
  for (int mode : {0, 1}) {
    for (uint32_t scale : {1u, 3u}) {
      for (uint32_t d = 1; d <= 17; ++d) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " scale " << scale << " distance " << d);
        Bytes prefix = RandomBytes(40, d);
        Bytes out = prefix;
        FalconSliceBuilder b(out, 1200, mode, scale);
        b.New(Lits(2, d), 13, d)
            .Recent(Lits(1, d + 1), 16, 0)
            .Recent(Lits(7, d + 2), 40, 0)  // delta literals at distance d
            .New(Lits(30, d + 3), 300, d)
            .Recent(Lits(2, d + 4), 2, 0);
        FalconSlice s = b.Finish(Lits(b.remaining(), d + 5));
        Bytes payload = WriteFalconSlice(s);
        for (size_t slack : {size_t(0), size_t(64)}) {
          SliceDecode r = DecodeOneSlice(FalconDecodeSlice, prefix, 1200, payload, mode, slack);
          ASSERT_EQ(r.result, int32_t(payload.size()));
          EXPECT_TRUE(r.output == out);
        }
      }
    }
  }
}

TEST(FalconDecoder, TokensRightUpToTheEndOfAnExactDestination) {
  // The last token ends exactly at the end of the destination, or 12 bytes
  // before it with the literals that fill the rest (enough for the fast
  // loop's literal blocks); with slack the same slice decodes the same.
  struct Last {
    const char* name;
    uint32_t lits, len, tail;
  };
  const Last lasts[] = {{"short match", 2, 16, 0},
                        {"long match", 1, 100, 0},
                        {"long literals", 40, 2, 0},
                        {"short match before the final literals", 2, 2, 12}};
  for (const Last& last : lasts) {
    for (uint32_t d : {1u, 9u, 17u, 100u}) {
      for (int mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << last.name << " distance " << d << " mode " << mode);
        Bytes prefix = RandomBytes(200, d);
        Bytes out = prefix;
        const size_t n = 400;
        FalconSliceBuilder b(out, n, mode, 1);
        for (uint32_t i = 0; b.remaining() > 200; ++i) b.Add(Lits(i % 3, i), 2 + i % 15, i % 4 ? 8 + i % 3 : 20 + i);
        b.Add(Lits(b.remaining() - last.lits - last.len - last.tail - 2), 2, 8);
        b.New(Lits(last.lits), last.len, d);
        FalconSlice s = b.Finish(Lits(last.tail));
        Bytes payload = WriteFalconSlice(s);
        for (size_t slack : {size_t(0), size_t(1), size_t(64)}) {
          SliceDecode r = DecodeOneSlice(FalconDecodeSlice, prefix, n, payload, mode, slack);
          ASSERT_EQ(r.result, int32_t(payload.size()));
          EXPECT_TRUE(r.output == out);
        }
      }
    }
  }
}

TEST(FalconDecoder, ShortLiteralRunsUpToTheEndOfTheirStream) {
  // Literal runs of 3 to 17 bytes from the lengths go as whole blocks while
  // the slice and the literal stream have room for them; the last run ends
  // exactly where the literal stream ends, right before the final match or
  // at the slice end. Delta runs at distances 8 to 16 read bytes they have
  // just written.
  for (uint32_t run : {3u, 8u, 15u, 16u, 17u}) {
    for (uint32_t d : {8u, 9u, 15u, 16u, 100u}) {
      for (uint32_t last_match : {0u, 2u, 16u}) {
        for (int mode : {0, 1}) {
          SCOPED_TRACE(testing::Message()
                       << "run " << run << " distance " << d << " last match " << last_match << " mode " << mode);
          Bytes prefix = RandomBytes(200, d);
          Bytes out = prefix;
          const size_t n = 600;
          FalconSliceBuilder b(out, n, mode, 0);
          const size_t last = run + last_match;
          for (uint32_t i = 0; b.remaining() > last + 40; ++i) b.Add(Lits(run, i), 2 + i % 15, i % 3 ? d : 8 + i);
          b.Add(Lits(b.remaining() - last - 4), 4, d);
          FalconSlice s;
          if (last_match == 0) {
            s = b.Finish(Lits(run, 99));
          } else {
            b.New(Lits(run, 99), last_match, d);
            s = b.Finish({});
          }
          Bytes payload = WriteFalconSlice(s);
          for (size_t slack : {size_t(0), size_t(64)}) {
            SliceDecode r = DecodeOneSlice(FalconDecodeSlice, prefix, n, payload, mode, slack);
            ASSERT_EQ(r.result, int32_t(payload.size()));
            EXPECT_TRUE(r.output == out);
          }
        }
      }
    }
  }
}

// The fast loop takes a token's offset and lengths by branch or by select,
// chosen per slice from its tokens: mostly new offsets or a mix of offset
// kinds, few or many lengths from the length array. Each of the four forms
// decodes a slice long enough to run mostly in the fast loop, and fails
// cleanly when the offsets or the lengths run out before the tokens, near
// the slice end (careful loop) or far before it (inside the fast loop, whose
// tokens load their values ahead).
TEST(FalconDecoder, EveryFastLoopFormDecodesAndStopsAtExhaustedStreams) {
  for (bool mostly_new : {true, false}) {
    for (bool many_lengths : {true, false}) {
      for (int mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << (mostly_new ? "mostly new offsets" : "mixed offsets")
                                        << (many_lengths ? ", many lengths" : ", few lengths") << ", mode " << mode);
        Bytes prefix = RandomBytes(600, 3);
        Bytes out = prefix;
        const size_t n = 8000;
        FalconSliceBuilder b(out, n, mode);
        // Few: one token in 8 takes a length; many: most do. Mostly new: the
        // recent offsets come in pairs, so that a wrong rotation shows in the
        // second.
        for (uint32_t i = 0; b.remaining() > 120; ++i) {
          const bool run_length = many_lengths ? i % 2 == 1 : i % 16 == 3;
          const bool match_length = many_lengths ? i % 3 == 0 : i % 16 == 11;
          const size_t lits = run_length ? 3 + i % 14 : i % 3;
          const uint32_t len = match_length ? 17 + i % 20 : 2 + i % 15;
          if (mostly_new ? i % 16 > 1 : i % 2 == 0) {
            b.New(Lits(lits, i), len, 20 + (i * 37) % 500);
          } else {
            // Mostly new: recent 2, then 0, 1 or 2.
            b.Recent(Lits(lits, i), len, int(mostly_new ? (i % 16 == 0 ? 2 : i / 16 % 3) : i / 2 % 3));
          }
        }
        const FalconSlice s = b.Finish(Lits(b.remaining()));
        SliceDecode ok = DecodeOneSlice(FalconDecodeSlice, prefix, n, WriteFalconSlice(s), mode);
        ASSERT_EQ(ok.result, int32_t(WriteFalconSlice(s).size()));
        EXPECT_TRUE(ok.output == out);
        for (size_t drop : {size_t(1), size_t(17), size_t(60)}) {
          FalconSlice fewer_offsets = s;
          fewer_offsets.ol.offsets.resize(s.ol.offsets.size() - drop);
          EXPECT_EQ(DecodeOneSlice(FalconDecodeSlice, prefix, n, WriteFalconSlice(fewer_offsets), mode).result, -1)
              << drop << " offsets fewer";
          if (s.ol.length_codes.size() < drop) continue;
          FalconSlice fewer_lengths = s;
          fewer_lengths.ol.length_codes.resize(s.ol.length_codes.size() - drop);
          EXPECT_EQ(DecodeOneSlice(FalconDecodeSlice, prefix, n, WriteFalconSlice(fewer_lengths), mode).result, -1)
              << drop << " lengths fewer";
        }
      }
    }
  }
}

TEST(FalconDecoder, PayloadInsideTheDestination) {
  // A payload that lies where the slice's output goes is overwritten while
  // the slice decodes: its stored arrays must be copied out first.
  Bytes prefix = RandomBytes(64, 1);
  Bytes out = prefix;
  const size_t n = 2000;
  FalconSliceBuilder b(out, n, 1);
  for (uint32_t i = 0; b.remaining() > 100; ++i) b.Add(Lits(3 + i % 5, i), 2 + i % 7, 8 + i % 3);
  Bytes payload = WriteFalconSlice(b.Finish(Lits(b.remaining())));
  ASSERT_LT(payload.size(), n);
  std::unique_ptr<uint8_t[]> dst(new uint8_t[prefix.size() + n]);
  std::copy(prefix.begin(), prefix.end(), dst.get());
  uint8_t* src = dst.get() + prefix.size() + n - payload.size();
  std::copy(payload.begin(), payload.end(), src);
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[0x6C000]);
  tess::LzDecodeArgs args{dst.get(),
                          dst.get() + prefix.size(),
                          dst.get() + prefix.size() + n,
                          dst.get() + prefix.size() + n,
                          src,
                          src + payload.size(),
                          1,
                          scratch.get(),
                          scratch.get() + 0x6C000};
  ASSERT_EQ(FalconDecodeSlice(args), int32_t(payload.size()));
  EXPECT_TRUE(Bytes(dst.get(), dst.get() + out.size()) == out);
}

TEST(FalconDecoder, BitStreamsMustMeetExactly) {
  // One new offset (136: code 0x00, extra bits 1000 forward) and the count 0
  // (a single 1 bit backward): the area is 80 80. The same bits in one
  // shared byte, or with a byte between the streams, fail.
  Bytes prefix = RandomBytes(200, 1);
  Bytes out = prefix;
  FalconSliceBuilder b(out, 100, 1);
  b.New(Lits(5), 4, 136);
  FalconSlice s = b.Finish(Lits(b.remaining()));
  ASSERT_EQ(WriteBitArea(s.ol), (Bytes{0x80, 0x80}));
  ASSERT_EQ(DecodeOneSlice(FalconDecodeSlice, prefix, 100, WriteFalconSlice(s), 1).output, out);
  for (const Bytes& area : {Bytes{0x80}, Bytes{0x80, 0x00, 0x80}}) {
    s.ol.bit_area = area;
    EXPECT_EQ(DecodeOneSlice(FalconDecodeSlice, prefix, 100, WriteFalconSlice(s), 1).result, -1);
  }
}

using FaultFixture = FalconFaultFixture;

TEST(FalconDecoder, FailureRules) {
  struct Case {
    const char* name;
    std::function<void(FalconSlice&)> alter;
    int mode = 0;
    size_t payload_size = 0;  // cut the payload to this size when not 0
  };
  const Case cases[] = {
      {"mode 2", nullptr, 2},
      {"payload of 12 bytes", nullptr, 0, 12},
      {"513 long lengths", [](FalconSlice& s) { s.ol.long_lengths.resize(513); }},
      {"long-length count with 19 leading zeros",
       [](FalconSlice& s) {
         MsbBitWriter fwd, bwd;
         bwd.Write(0, 19);
         bwd.Write(1, 20);
         s.ol.bit_area = JoinBitArea(fwd, bwd);
       }},
      {"long length with 13 leading zeros", [](FalconSlice& s) { s.ol.long_lengths[1] = 64 * ((1 << 13) - 1); }},
      {"scaled offset code above 215", [](FalconSlice& s) { s.ol.offsets[1].code = 216; }},
      {"long length left over", [](FalconSlice& s) { s.ol.long_lengths.push_back(0); }},
      {"long length missing", [](FalconSlice& s) { s.ol.long_lengths.pop_back(); }},
      {"offset left over", [](FalconSlice& s) { s.ol.offsets.push_back(CodeOffset(20, 1)); }},
      {"length left over", [](FalconSlice& s) { s.ol.length_codes.push_back(0); }},
      {"distance 0", [](FalconSlice& s) { s.ol.offsets[0] = CodeOffset(0, 1); }},
      {"distance reaching before the window", [](FalconSlice& s) { s.ol.offsets[0] = CodeOffset(0x103, 1); }},
      {"new offset with none left", [](FalconSlice& s) { s.ol.offsets.pop_back(); }},
      {"length with none left",
       [](FalconSlice& s) {
         s.ol.length_codes.pop_back();
         s.ol.long_lengths.pop_back();
       }},
      {"match passing the slice end", [](FalconSlice& s) { s.tokens[5] += 4; }},
      {"literal run passing the slice end",
       [](FalconSlice& s) {
         // 460 literals where 364 bytes are left, and literals enough.
         s.ol.length_codes[4] = 255;
         s.ol.long_lengths.insert(s.ol.long_lengths.begin() + 2, 460 - 258);
         s.literals.resize(s.literals.size() + 400);
       }},
      {"literals one short", [](FalconSlice& s) { s.literals.pop_back(); }},
      {"literals one more than the bytes left", [](FalconSlice& s) { s.literals.push_back(0); }},
      {"low parts of another size",
       [](FalconSlice& s) {
         s.ol.scale = 4;
         s.ol.low_parts = Bytes{0};
       }},
      {"more offset codes than tokens",
       [](FalconSlice& s) {
         while (s.ol.offsets.size() <= s.tokens.size()) s.ol.offsets.push_back(CodeOffset(9, 1));
       }},
  };
  FaultFixture f;
  {
    Bytes payload = WriteFalconSlice(f.slice);
    SliceDecode ok = DecodeOneSlice(FalconDecodeSlice, f.prefix, 1000, payload, 0);
    ASSERT_EQ(ok.result, int32_t(payload.size()));
    ASSERT_TRUE(ok.output == f.out);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FalconSlice s = f.slice;
    if (c.alter) c.alter(s);
    Bytes payload = WriteFalconSlice(s);
    if (c.payload_size) payload.resize(c.payload_size);
    EXPECT_EQ(DecodeOneSlice(FalconDecodeSlice, f.prefix, 1000, payload, c.mode).result, -1);
  }
  // A literal array whose header has bit 7 set.
  const FalconSlice& s = f.slice;
  Bytes payload = Concat({StoredArray(s.literals, HeaderForm::kShort), StoredArray(s.tokens),
                          WriteOffsetCodes(s.ol, StoredCoder), StoredArray(s.ol.length_codes), WriteBitArea(s.ol)});
  EXPECT_EQ(DecodeOneSlice(FalconDecodeSlice, f.prefix, 1000, payload, 0).result, -1);
}

}  // namespace
}  // namespace tess_test
