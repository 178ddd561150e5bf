// Kestrel slices: every token kind and stream form in both halves and both
// literal modes, short distances, the exact end of the destination, and the
// failure rules. Whole streams, truncations and corrupted slices:
// slice_decoder_shared_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decode/stream_decoder.h"
#include "support/kestrel_writer.h"
#include "tessary/codec.h"
#include "unit/slice_fault_fixtures.h"

namespace tess_test {
namespace {

using tess::KestrelDecodeSlice;

Bytes Lits(size_t n, uint32_t seed = 5) { return RandomBytes(n, seed); }

// Decodes a whole stream into a buffer of exactly dst_len bytes.
std::pair<int32_t, Bytes> Decode(const Bytes& stream, size_t dst_len) {
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dst_len]);
  int32_t r = Tess_Decompress(stream.data(), int32_t(stream.size()), dst.get(), dst_len);
  return {r, Bytes(dst.get(), dst.get() + dst_len)};
}

// A slice of 0x18000 bytes, two halves, using every token kind; `prefix` is
// the output before it (empty for the first slice of a stream).
KestrelSlice EveryTokenKind(Bytes& out, int mode) {
  const bool first = out.empty();
  KestrelSliceBuilder b(out, 0x18000, mode);
  const size_t back = b.half_start();  // the first half's far limit
  b.Short(Lits(3, 1), 5)               // recent offset 8 at the slice start
      .Short(Lits(2, 2), 9, 17)        // new near offset
      .Short({}, 0)                    // 0x80: changes nothing
      .Short(Lits(7, 3), 15, 0x17)
      .Short(Lits(4, 4), 0)        // literals only, recent offset for the delta
      .LongLiterals(Lits(64, 5))   // length value 0
      .LongLiterals(Lits(320, 6))  // length value 256: 252 + 4 x 1
      .LongNear(91, 300)
      .LongNear(1000, 7)  // overlapping, distance below 8
      .Short(Lits(1, 7), 3)
      .Far(8, uint32_t(back))  // medium far, from the window start
      .Far(28, first ? 0 : 0x1000)
      .Far(29, uint32_t(back), true)  // long far
      .Far(5000, first ? 0 : 77)
      .Add(Lits(70, 8), 200, 3000);
  b.EndHalf(Lits(b.remaining(), 9));
  // Second half: the recent offset carries over; far values are measured
  // from the second half's start.
  b.Short(Lits(2, 10), 6)
      .Far(12, 0x10000 + uint32_t(back))  // the window start
      .Far(40, 3)
      .Short(Lits(5, 11), 12, 0xFFFF)
      .Add(Lits(100, 12), 95, 0x10010);
  return b.Finish(Lits(b.remaining(), 13));
}

TEST(KestrelDecoder, EveryTokenKindInBothHalvesAndModes) {
  for (int mode : {0, 1}) {
    for (bool first : {true, false}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (first ? " first slice" : " later slice"));
      Bytes prefix = first ? Bytes() : RandomBytes(0x40000 + 0x20000, 77);
      Bytes out = prefix;
      KestrelSlice s = EveryTokenKind(out, mode);
      ASSERT_TRUE(s.token_split.has_value());
      for (auto [split_near, coder] : {std::pair{false, &StoredCoder}, std::pair{true, &StoredCoder},
                                       std::pair{true, &HuffmanCoder}, std::pair{false, &TansCoder}}) {
        s.near_split = split_near;
        Bytes payload = WriteKestrelSlice(s, coder);
        // Through the driver: the prefix is one uncompressed block and one
        // stored slice, so that matches reach back across both a slice and
        // a block boundary.
        Bytes stream;
        if (first) {
          stream = SingleQuantumStream(kKestrel, {{payload, mode}});
        } else {
          stream = Concat(
              {UncompressedStream(Bytes(prefix.begin(), prefix.begin() + 0x40000)),
               SingleQuantumStream(kKestrel, {{Bytes(prefix.begin() + 0x40000, prefix.end()), 0}, {payload, mode}})});
        }
        auto [r, decoded] = Decode(stream, out.size());
        ASSERT_EQ(r, int32_t(out.size()));
        EXPECT_TRUE(decoded == out);
      }
    }
  }
}

TEST(KestrelDecoder, OneHalfSlicesHaveNoTokenSplit) {
  for (size_t n : {size_t(0x10000), size_t(0x10001)}) {
    SCOPED_TRACE(n);
    Bytes prefix = RandomBytes(64, 1);
    Bytes out = prefix;
    KestrelSliceBuilder b(out, n, 1);
    b.Short(Lits(3), 10, 9);
    if (n > 0x10000) b.EndHalf(Lits(b.remaining()));
    KestrelSlice s = b.Finish(Lits(b.remaining()));
    EXPECT_EQ(s.token_split.has_value(), n > 0x10000);
    SliceDecode d = DecodeOneSlice(KestrelDecodeSlice, prefix, n, WriteKestrelSlice(s), 1);
    ASSERT_EQ(d.result, int32_t(WriteKestrelSlice(s).size()));
    EXPECT_TRUE(d.output == out);
  }
}

TEST(KestrelDecoder, FirstSliceLiteralAfterInitialBytes) {
  // 8 raw bytes and one literal; in delta mode it adds the byte 8 back.
  for (int mode : {0, 1}) {
    Bytes out;
    KestrelSliceBuilder b(out, 9, mode, Bytes{10, 20, 30, 40, 50, 60, 70, 80});
    Bytes payload = WriteKestrelSlice(b.Finish({15}));
    EXPECT_EQ(payload[8 + 2], mode == 0 ? 5 : 15);
    SliceDecode d = DecodeOneSlice(KestrelDecodeSlice, {}, 9, payload, mode);
    ASSERT_EQ(d.result, int32_t(payload.size()));
    EXPECT_EQ(d.output, (Bytes{10, 20, 30, 40, 50, 60, 70, 80, 15}));
  }
}

// Every match equals a byte-by-byte forward copy, whatever its distance,
// also where the token loop would otherwise copy whole blocks; delta
// literals likewise read bytes of their own run at short distances. Both
// near the window's start, where the fast loop tests new distances against
// the window, and far from it, where it tests them only for 0.
TEST(KestrelDecoder, ShortDistancesRepeatLikeByteCopies) {
  for (size_t prefix_len : {size_t(40), size_t(0x10000)}) {
    for (int mode : {0, 1}) {
      for (uint32_t d = 1; d <= 17; ++d) {
        SCOPED_TRACE(testing::Message() << "prefix " << prefix_len << " mode " << mode << " distance " << d);
        Bytes prefix = RandomBytes(prefix_len, d);
        Bytes out = prefix;
        KestrelSliceBuilder b(out, 0x10100, mode);
        b.Short(Lits(5, d), 13, d)
            .Short(Lits(7, d + 1), 15, d + 1)
            .Short(Lits(7, d + 2), 15, d)
            .Short(Lits(3, d + 2), 15)  // recent
            .LongNear(200, d)
            .Short(Lits(7, d + 3), 0)  // delta literals at distance d
            .LongLiterals(Lits(100, d + 4));
        // Far distances below 8: at the second half's start the source is
        // value bytes back from op.
        b.EndHalf(Lits(b.remaining(), d + 5));
        b.Far(20, d).Far(60, d, true).Short(Lits(6, d + 6), 9);
        KestrelSlice s = b.Finish(Lits(b.remaining(), d + 7));
        Bytes payload = WriteKestrelSlice(s);
        for (size_t slack : {size_t(0), size_t(64)}) {
          SliceDecode r = DecodeOneSlice(KestrelDecodeSlice, prefix, 0x10100, payload, mode, slack);
          ASSERT_EQ(r.result, int32_t(payload.size()));
          EXPECT_TRUE(r.output == out);
        }
      }
    }
  }
}

TEST(KestrelDecoder, TokensRightUpToTheEndOfAnExactDestination) {
  // Each slice ends with one token kind whose output ends exactly at the end
  // of the destination, where block copies have no room (AddressSanitizer
  // sees a write past it); with slack the same slice decodes the same.
  struct Last {
    const char* name;
    std::function<void(KestrelSliceBuilder&, uint32_t dist)> put;  // puts the last 120 bytes
  };
  const Last lasts[] = {
      {"short", [](KestrelSliceBuilder& b, uint32_t d) { b.Add(Lits(112), 0, 0).Short(Lits(3), 5, d); }},
      {"long near", [](KestrelSliceBuilder& b, uint32_t d) { b.Add(Lits(20), 0, 0).LongNear(100, d); }},
      {"medium far", [](KestrelSliceBuilder& b, uint32_t d) { b.Add(Lits(92), 0, 0).Far(28, d); }},
      {"long far", [](KestrelSliceBuilder& b, uint32_t d) { b.Far(120, d, true); }},
      {"long literals", [](KestrelSliceBuilder& b, uint32_t d) { b.Far(40, d).LongLiterals(Lits(80)); }},
  };
  for (const Last& last : lasts) {
    for (uint32_t d : {1u, 9u, 17u, 100u}) {
      for (int mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << last.name << " distance " << d << " mode " << mode);
        Bytes prefix = RandomBytes(200, d);
        Bytes out = prefix;
        const size_t n = 500;
        KestrelSliceBuilder b(out, n, mode);
        // Short tokens of every form up to the last 120 bytes.
        for (uint32_t i = 0; b.remaining() > 120 + 24; ++i) {
          if (i % 3) {
            b.Short(Lits(i % 8, i), i % 16);
          } else {
            b.Short(Lits(i % 8, i), 3 + i % 13, 9 + i);
          }
        }
        b.Add(Lits(b.remaining() - 120), 0, 0);
        last.put(b, d);
        ASSERT_EQ(b.remaining(), 0u);
        KestrelSlice s = b.Finish({});
        for (bool spare_literals : {false, true}) {
          // Unused literals behind the last run are allowed; with 8 of them
          // the literal stream no longer stops the fast loop before the end.
          if (spare_literals) s.literals.resize(s.literals.size() + 8);
          Bytes payload = WriteKestrelSlice(s);
          for (size_t slack : {size_t(0), size_t(1), size_t(64)}) {
            SliceDecode r = DecodeOneSlice(KestrelDecodeSlice, prefix, n, payload, mode, slack);
            ASSERT_EQ(r.result, int32_t(payload.size()));
            EXPECT_TRUE(r.output == out);
          }
        }
      }
    }
  }
}

TEST(KestrelDecoder, FarOffsetsWithCountEscapeAndFourByteValues) {
  // 4095 far offsets in a half take the escaped count, 4094 do not.
  for (uint32_t count : {4094u, 4095u}) {
    Bytes prefix = RandomBytes(0x20000, 4);
    Bytes out = prefix;
    KestrelSliceBuilder b(out, 0x10000, 1);
    for (uint32_t i = 0; i < count; ++i) b.Far(8, 1000 + i);
    KestrelSlice s = b.Finish(Lits(b.remaining()));
    Bytes payload = WriteKestrelSlice(s);
    // The middle byte of the 24-bit counts: 0xFF0 or 0xFE0 shifted by 12.
    EXPECT_EQ(payload[payload.size() - 3 * count - (count == 4095 ? 2 : 0) - 2], count == 4095 ? 0xF0 : 0xE0);
    SliceDecode r = DecodeOneSlice(KestrelDecodeSlice, prefix, 0x10000, payload, 1);
    ASSERT_EQ(r.result, int32_t(payload.size()));
    EXPECT_TRUE(r.output == out);
  }
  // Past 12 MiB into the destination, values of 0xC00000 and up carry a
  // fourth byte.
  Bytes prefix = RandomBytes(0xC40000, 6);
  Bytes out = prefix;
  KestrelSliceBuilder b(out, 0x200, 1);
  b.Far(20, 0xC00005).Far(20, 0xBFFFFF).Far(20, 0xC3FFFF);
  KestrelSlice s = b.Finish(Lits(b.remaining()));
  Bytes payload = WriteKestrelSlice(s);
  SliceDecode r = DecodeOneSlice(KestrelDecodeSlice, prefix, 0x200, payload, 1);
  ASSERT_EQ(r.result, int32_t(payload.size()));
  EXPECT_TRUE(r.output == out);
}

using FaultFixture = KestrelFaultFixture;

TEST(KestrelDecoder, FailureRules) {
  struct Case {
    const char* name;
    std::function<void(KestrelSlice&)> alter;
    int mode = 0;
    size_t payload_size = 0;  // cut the payload to this size when not 0
  };
  const Case cases[] = {
      {"mode 2", nullptr, 2},
      {"payload of 9 bytes", nullptr, 0, 9},
      {"near-offset arrays of unequal size",
       [](KestrelSlice& s) {
         s.near_split = true;
         s.near_low = Bytes{16};
       }},
      {"far offset above its limit", [](KestrelSlice& s) { s.far[0][0] = 0x101; }},
      {"second-half far offset above its limit", [](KestrelSlice& s) { s.far[1][0] = 0x10101; }},
      {"far distance 0 at the half start", [](KestrelSlice& s) { s.far[1][0] = 0; }},
      {"near distance 0", [](KestrelSlice& s) { s.near[0] = 0; }},
      {"near distance reaching before the window", [](KestrelSlice& s) { s.near[0] = 0x103; }},
      {"near offsets exhausted", [](KestrelSlice& s) { s.near.pop_back(); }},
      {"near token with an empty near stream", [](KestrelSlice& s) { s.near.clear(); }},
      {"split near offsets exhausted",
       [](KestrelSlice& s) {
         s.near_split = true;
         s.near.pop_back();
       }},
      {"near token with empty split near arrays",
       [](KestrelSlice& s) {
         s.near_split = true;
         s.near.clear();
       }},
      {"far group exhausted", [](KestrelSlice& s) { s.far[1].clear(); }},
      {"literals one short", [](KestrelSlice& s) { s.literals.pop_back(); }},
      {"literals running out in the first token", [](KestrelSlice& s) { s.literals.resize(1); }},
      {"length stream with a byte left over", [](KestrelSlice& s) { s.lengths.push_back(0); }},
      {"length stream one value short", [](KestrelSlice& s) { s.lengths.resize(s.lengths.size() - 3); }},
      {"length escape cut short", [](KestrelSlice& s) { s.lengths.pop_back(); }},
      {"medium match passing the half end", [](KestrelSlice& s) { s.tokens[5] += 1; }},
      {"long literals passing the half end", [](KestrelSlice& s) { s.lengths[4] += 11; }},
      {"long match passing the slice end", [](KestrelSlice& s) { s.lengths[6] += 200; }},
      {"short match passing the slice end", [](KestrelSlice& s) { s.tokens[9] += 8; }},
      {"short literals passing the slice end",
       [](KestrelSlice& s) {
         s.tokens.push_back(0x81);
         s.literals.push_back(0);
       }},
  };
  FaultFixture f;
  {
    Bytes payload = WriteKestrelSlice(f.slice);
    SliceDecode ok = DecodeOneSlice(KestrelDecodeSlice, f.prefix, 0x10200, payload, 0);
    ASSERT_EQ(ok.result, int32_t(payload.size()));
    ASSERT_TRUE(ok.output == f.out);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestrelSlice s = f.slice;
    if (c.alter) c.alter(s);
    Bytes payload = WriteKestrelSlice(s);
    if (c.payload_size) payload.resize(c.payload_size);
    EXPECT_EQ(DecodeOneSlice(KestrelDecodeSlice, f.prefix, 0x10200, payload, c.mode).result, -1);
  }
}

// A distance of 0 would copy bytes not yet written: it fails in every token
// form that takes a new offset (each slice is valid with distance 1).
TEST(KestrelDecoder, ZeroDistanceFailsInEveryTokenForm) {
  struct Form {
    const char* name;
    std::function<void(KestrelSliceBuilder&)> put;  // a first token at distance 1
    std::function<void(KestrelSlice&)> zero;
  };
  const Form forms[] = {
      {"short near", [](KestrelSliceBuilder& b) { b.Short({}, 5, 1); }, [](KestrelSlice& s) { s.near[0] = 0; }},
      {"long near", [](KestrelSliceBuilder& b) { b.LongNear(100, 1); }, [](KestrelSlice& s) { s.near[0] = 0; }},
      // At the half start a far value of v is v bytes back.
      {"medium far", [](KestrelSliceBuilder& b) { b.Far(10, 1); }, [](KestrelSlice& s) { s.far[0][0] = 0; }},
      {"long far", [](KestrelSliceBuilder& b) { b.Far(40, 1); }, [](KestrelSlice& s) { s.far[0][0] = 0; }},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    Bytes prefix = RandomBytes(64, 2);
    Bytes out = prefix;
    KestrelSliceBuilder b(out, 300, 1);
    f.put(b);
    KestrelSlice s = b.Finish(Lits(b.remaining()));
    ASSERT_EQ(DecodeOneSlice(KestrelDecodeSlice, prefix, 300, WriteKestrelSlice(s), 1).output, out);
    f.zero(s);
    EXPECT_EQ(DecodeOneSlice(KestrelDecodeSlice, prefix, 300, WriteKestrelSlice(s), 1).result, -1);
  }
}

TEST(KestrelDecoder, TokenSplitPastTheLastToken) {
  // 127 empty tokens, all in the first half. A split of 128 would take the
  // byte behind the token array (the split's own low byte, 0x80, itself an
  // empty token) as a 128th token; it fails instead.
  Bytes prefix = RandomBytes(64, 3);
  Bytes out = prefix;
  KestrelSliceBuilder b(out, 0x10100, 1);
  for (int i = 0; i < 127; ++i) b.Short({}, 0);
  b.EndHalf(Lits(b.remaining()));
  KestrelSlice s = b.Finish(Lits(b.remaining(), 2));
  ASSERT_EQ(s.token_split, 127u);
  ASSERT_EQ(DecodeOneSlice(KestrelDecodeSlice, prefix, 0x10100, WriteKestrelSlice(s), 1).output, out);
  s.token_split = 128;
  EXPECT_EQ(DecodeOneSlice(KestrelDecodeSlice, prefix, 0x10100, WriteKestrelSlice(s), 1).result, -1);
}

// The fast token loop either branches on a short token's offset bit or
// chooses the offset without a branch, by how many of the slice's tokens
// take new offsets, and tests a new near distance against the window only
// in a half that starts near it. In every combination, with the near
// offsets in the payload or split into two arrays, a slice decodes the
// same, and a near offset that is 0, missing or reaching before the window
// fails in the middle of the slice, where the fast loop runs.
TEST(KestrelDecoder, NearOffsetsInEveryFastLoopShape) {
  struct Share {
    const char* name;
    int every;  // one token in `every` takes a new near offset
  };
  const Share shares[] = {{"all new", 1}, {"half new", 2}, {"one in ten new", 10}};
  for (size_t prefix_len : {size_t(0x100), size_t(0x10000)}) {
    for (int mode : {0, 1}) {
      for (const Share& share : shares) {
        for (bool split : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << "prefix " << prefix_len << " mode " << mode << " " << share.name << (split ? " split" : ""));
          Bytes prefix = RandomBytes(prefix_len, 3);
          Bytes out = prefix;
          KestrelSliceBuilder b(out, 0x4000, mode);
          for (uint32_t i = 0; i < 600; ++i) {
            const uint32_t near = i % share.every == 0 ? 8 + (i * 37) % 240 : 0;
            b.Short(Lits(i % 8, i), 3 + i % 13, near);
          }
          KestrelSlice s = b.Finish(Lits(b.remaining()));
          s.near_split = split;
          ASSERT_GE(s.near.size(), 60u);
          SliceDecode ok = DecodeOneSlice(KestrelDecodeSlice, prefix, 0x4000, WriteKestrelSlice(s), mode);
          ASSERT_EQ(ok.output, out);

          const size_t k = s.near.size() / 2;
          struct Fault {
            const char* name;
            std::function<void(KestrelSlice&)> alter;
          };
          const Fault faults[] = {
              {"distance 0", [k](KestrelSlice& f) { f.near[k] = 0; }},
              {"stream exhausted", [k](KestrelSlice& f) { f.near.resize(k); }},
              {"distance 0xFFFF", [k](KestrelSlice& f) { f.near[k] = 0xFFFF; }},
          };
          for (const Fault& fault : faults) {
            SCOPED_TRACE(fault.name);
            KestrelSlice f = s;
            fault.alter(f);
            Bytes payload = WriteKestrelSlice(f);
            // 0xFFFF bytes back lies inside the window only behind the long
            // prefix.
            const bool valid = prefix_len == 0x10000 && f.near[k] == 0xFFFF;
            EXPECT_EQ(DecodeOneSlice(KestrelDecodeSlice, prefix, 0x4000, payload, mode).result,
                      valid ? int32_t(payload.size()) : -1);
          }
        }
      }
    }
  }
}

// The far offsets take their room in scratch up to its end (behind 104
// bytes of tables, up to 2 x slice length + 0x4020); a slice whose far
// offsets fill it exactly leaves no room for the padded copy of the near
// offsets that the fast loop wants, and decodes through the careful loop
// alone. One far offset more fails.
TEST(KestrelDecoder, FarOffsetsFillingScratchToItsEnd) {
  constexpr size_t kLen = 0x1000;
  constexpr size_t kMaxFar = (2 * kLen + 0x4020 - 104 - 2 * 32) / 4;
  for (size_t far_count : {kMaxFar - 2, kMaxFar - 1, kMaxFar, kMaxFar + 1}) {
    SCOPED_TRACE(far_count);
    Bytes prefix = RandomBytes(0x100, 4);
    Bytes out = prefix;
    KestrelSliceBuilder b(out, kLen, 1);
    b.Short(Lits(3, 1), 9, 20);
    for (uint32_t i = 0; i < 100; ++i) b.Short(Lits(i % 8, i), 4 + i % 12);
    KestrelSlice s = b.Finish(Lits(b.remaining()));
    // Far values no token takes: they only occupy scratch.
    s.far[0].assign(far_count, 8);
    Bytes payload = WriteKestrelSlice(s);
    SliceDecode r = DecodeOneSlice(KestrelDecodeSlice, prefix, kLen, payload, 1);
    if (far_count <= kMaxFar) {
      ASSERT_EQ(r.result, int32_t(payload.size()));
      EXPECT_EQ(r.output, out);
    } else {
      EXPECT_EQ(r.result, -1);
    }
  }
}

}  // namespace
}  // namespace tess_test
