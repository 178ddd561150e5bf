// The stream driver: block and quantum framing and the quanta it produces
// itself.
#include <gtest/gtest.h>

#include <numeric>

#include "codec/decode/stream_decoder.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

Bytes Pattern(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = uint8_t(x >> 16);
  }
  return b;
}

// Decodes into a buffer of exactly dst_len bytes (AddressSanitizer sees any
// overrun) and returns the result with the output.
std::pair<int32_t, Bytes> Decode(const Bytes& stream, size_t dst_len) {
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dst_len ? dst_len : 1]);
  std::fill_n(dst.get(), dst_len, 0xEE);
  int32_t r = Tess_Decompress(stream.data(), int32_t(stream.size()), dst.get(), dst_len);
  return {r, Bytes(dst.get(), dst.get() + dst_len)};
}

TEST(StreamDecoder, FillQuantumOfOneByte) {
  Bytes stream = {0x0C, 0x0A, 0x07, 0xFF, 0xFF, 0x41};
  auto [r, out] = Decode(stream, 1);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(out, Bytes{0x41});
}

TEST(StreamDecoder, EmptyOutput) {
  uint8_t dst[1];
  EXPECT_EQ(Tess_Decompress(nullptr, 0, dst, 0), 0);
  uint8_t one = 0x0C;
  EXPECT_EQ(Tess_Decompress(&one, 1, dst, 0), -1);
  EXPECT_EQ(Tess_Decompress(&one, -1, dst, 1), -1);
}

TEST(StreamDecoder, UncompressedBlocksNeedExactSize) {
  Bytes data = Pattern(0x40000 + 5);
  Bytes stream = UncompressedStream(data);
  auto [r, out] = Decode(stream, data.size());
  EXPECT_EQ(r, int32_t(data.size()));
  EXPECT_EQ(out, data);

  Bytes longer = stream;
  longer.push_back(0);
  EXPECT_EQ(Decode(longer, data.size()).first, -1);
  Bytes shorter(stream.begin(), stream.end() - 1);
  EXPECT_EQ(Decode(shorter, data.size()).first, -1);
}

TEST(StreamDecoder, StoredQuantaOfEveryCodec) {
  for (uint8_t type : {kNibbleLz, kFalcon, kKestrel, kRansLz, kCondor}) {
    SCOPED_TRACE(int(type));
    Bytes data = Pattern(0x40000 + 40000, type);
    auto [r, out] = Decode(StoredQuantaStream(data, type), data.size());
    EXPECT_EQ(r, int32_t(data.size()));
    EXPECT_EQ(out, data);
  }
}

TEST(StreamDecoder, SecondBlockHeaderAtEveryMultipleOf256K) {
  // 0x40001 bytes: two block headers, the second quantum 1 byte long.
  Bytes stream = StreamBuilder().Block(kKestrel).LongFill(7).Block(kFalcon).LongFill(9).bytes();
  auto [r, out] = Decode(stream, 0x40001);
  ASSERT_EQ(r, 0x40001);
  EXPECT_EQ(out[0x3FFFF], 7);
  EXPECT_EQ(out[0x40000], 9);
}

TEST(StreamDecoder, SmallQuantaEach16K) {
  // 40,000 bytes of NibbleLZ: quanta of 16384, 16384 and 7232 bytes.
  Bytes stream = StreamBuilder().Block(kNibbleLz).ShortFill(1).ShortFill(2).ShortFill(3).bytes();
  auto [r, out] = Decode(stream, 40000);
  ASSERT_EQ(r, 40000);
  EXPECT_EQ(out[16383], 1);
  EXPECT_EQ(out[16384], 2);
  EXPECT_EQ(out[32768], 3);
  EXPECT_EQ(out[39999], 3);
  // A fourth quantum header is left over.
  Bytes extra = StreamBuilder().Raw(stream).ShortFill(4).bytes();
  EXPECT_EQ(Decode(extra, 40000).first, -1);
}

TEST(StreamDecoder, WholeQuantumRepeats) {
  Bytes first = Pattern(0x4000, 3);
  struct Case {
    uint32_t distance;
    bool ok;
  } cases[] = {{1, true}, {7, true}, {100, true}, {0x4000, true}, {0x4001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    Bytes stream = StreamBuilder().Block(kRansLz).ShortStored(first).ShortRepeat(c.distance).bytes();
    auto [r, out] = Decode(stream, 0x8000);
    if (!c.ok) {
      EXPECT_EQ(r, -1);
      continue;
    }
    ASSERT_EQ(r, 0x8000);
    for (size_t i = 0x4000; i < 0x8000; ++i) ASSERT_EQ(out[i], out[i - c.distance]) << i;
  }
}

TEST(StreamDecoder, LongRepeatDistances) {
  // Distances above 0x8000 use continuation bytes; check them against the
  // output they must copy from.
  const size_t quanta = 40;  // 640 KiB: three blocks
  for (uint32_t distance : {0x8001u, 0x8000u + 0x4000u, 0x24000u, 0x30000u + 123u, 0x9C000u}) {
    SCOPED_TRACE(distance);
    Bytes data = Pattern(0x4000 * quanta, distance);
    StreamBuilder sb;
    size_t pos = 0;
    for (size_t q = 0; q < quanta; ++q, pos += 0x4000) {
      if (pos % 0x40000 == 0) sb.Block(kNibbleLz);
      if (pos >= distance && q % 3 == 2) {
        sb.ShortRepeat(distance);
        for (size_t i = pos; i < pos + 0x4000; ++i) data[i] = data[i - distance];
      } else {
        sb.ShortStored(Bytes(data.begin() + pos, data.begin() + pos + 0x4000));
      }
    }
    auto [r, out] = Decode(sb.bytes(), data.size());
    ASSERT_EQ(r, int32_t(data.size()));
    EXPECT_EQ(out, data);
  }
}

TEST(StreamDecoder, RepeatDistanceEncodingIsModulo2To32) {
  // a = 0, continuation bytes 0x00 x5 then 0x80: contributions 0x80 << 0,
  // 7, 14, 21, 28 and 0 << 35; 0x80 << 28 wraps to 0 in 32 bits.
  // s = 0x80 + 0x4000 + 0x200000 + 0x10000000; s << 15 wraps as well.
  uint32_t s = 0x80u + (0x80u << 7) + (0x80u << 14) + (0x80u << 21) + (0x80u << 28);
  uint32_t distance = (s << 15) + 0 + 0x8001;
  EXPECT_EQ(distance, 0x8001u + (0x80u << 15) + (0x4000u << 15));  // what survives the wrap
  Bytes enc = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
  // The distance is far beyond this output, so the repeat fails cleanly.
  Bytes stream = StreamBuilder().Block(kRansLz).ShortFill(1).Raw({0x3F, 0xFF}).Raw(enc).bytes();
  EXPECT_EQ(Decode(stream, 0x8000).first, -1);
}

TEST(StreamDecoder, RepeatDistanceZeroFails) {
  // a = 0x7FFF and s = 0x1FFFE give (s << 15) + 0x7FFF + 0x8001 = 2^32,
  // a distance of 0 modulo 2^32: rejected, never a copy of the destination
  // onto itself.
  uint32_t s = 0x1FFFE;
  Bytes enc = {0x7F, 0xFF};
  while (s >= 0x80) {
    enc.push_back(uint8_t(s & 0x7F));
    s = (s >> 7) - 1;
  }
  enc.push_back(uint8_t(s + 0x80));
  Bytes stream = StreamBuilder().Block(kRansLz).ShortFill(1).Raw({0x3F, 0xFF}).Raw(enc).bytes();
  EXPECT_EQ(Decode(stream, 0x8000).first, -1);
}

TEST(StreamDecoder, Checksums) {
  Bytes data = Pattern(100);
  Bytes good = StreamBuilder().Block(kKestrel, false, false, true).LongQuantum(data, 0).bytes();
  EXPECT_EQ(Decode(good, 100).first, 100);
  Bytes bad = StreamBuilder().Block(kKestrel, false, false, true).LongQuantum(data, 1).bytes();
  EXPECT_EQ(Decode(bad, 100).first, -1);
  Bytes small = StreamBuilder().Block(kNibbleLz, false, false, true).ShortQuantum(data, 0x800000).bytes();
  EXPECT_EQ(Decode(small, 100).first, -1);
  // A short stored quantum carries no checksum field.
  Bytes stored = StreamBuilder().Block(kNibbleLz, false, false, true).ShortStored(data).bytes();
  EXPECT_EQ(Decode(stored, 100).first, 100);
}

struct BadStream {
  const char* name;
  Bytes stream;
  size_t dst_len;
};

TEST(StreamDecoder, MalformedFramingFails) {
  const BadStream cases[] = {
      {"empty source", {}, 1},
      {"one header byte", {0x0C}, 1},
      {"bad magic", {0x0D, 0x0A, 0x07, 0xFF, 0xFF, 0x41}, 1},
      {"reserved bits", {0x1C, 0x0A, 0x07, 0xFF, 0xFF, 0x41}, 1},
      {"unknown decoder type", {0x0C, 0x07, 0x07, 0xFF, 0xFF, 0x41}, 1},
      {"decoder type 0", {0x0C, 0x00, 0x07, 0xFF, 0xFF, 0x41}, 1},
      {"fill without value", {0x0C, 0x0A, 0x07, 0xFF, 0xFF}, 1},
      {"long fill with bad high bits", {0x0C, 0x0A, 0x0B, 0xFF, 0xFF, 0x41}, 1},
      {"long fill with zero high bits", {0x0C, 0x0A, 0x03, 0xFF, 0xFF, 0x41}, 1},
      {"short header kind 3", {0x0C, 0x05, 0xFF, 0xFF, 0x41}, 1},
      {"truncated long header", {0x0C, 0x0A, 0x00, 0x00}, 1},
      {"payload past the end", {0x0C, 0x0A, 0x00, 0x00, 0x05, 1, 2}, 10},
      {"compressed size above n", {0x0C, 0x0A, 0x00, 0x00, 0x02, 1, 2, 3}, 2},
      {"short repeat at position 0", {0x0C, 0x05, 0x3F, 0xFF, 0x80, 0x00}, 1},
      {"short repeat truncated", {0x0C, 0x05, 0x7F, 0xFF, 0x01, 0x3F, 0xFF, 0x00, 0x00}, 0x8000},
      {"uncompressed block short", {0x4C, 0x0A, 1, 2}, 3},
      {"coded Kestrel slice (no decoder)", {0x0C, 0x0A, 0x00, 0x00, 0x04, 0x80, 0x00, 0x01, 0x00}, 100},
      {"slice with fewer than 4 bytes", {0x0C, 0x0A, 0x00, 0x00, 0x02, 0x80, 0x00, 0x00}, 100},
  };
  for (const BadStream& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.stream, c.dst_len).first, -1);
  }
}

TEST(StreamDecoder, SlackIsUsedOnlyWhenGiven) {
  // DecompressStream with capacity beyond dst_len must give the same result.
  Bytes data = Pattern(1000);
  Bytes stream = UncompressedStream(data);
  Bytes dst(1000 + 64, 0xAA);
  EXPECT_EQ(tess::DecompressStream(stream.data(), int32_t(stream.size()), dst.data(), 1000, dst.size()), 1000);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), dst.begin()));
  EXPECT_EQ(tess::DecompressStream(stream.data(), int32_t(stream.size()), dst.data(), 1000, 999), -1);
}

}  // namespace
}  // namespace tess_test
