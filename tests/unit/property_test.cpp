// Properties of the two entry points over tables of inputs.
//
// Tess_Compress, for every data shape, codec and level: the stream fits the
// bound of max(len + 4, 6) bytes per 256 KiB block, nothing is written past
// dst_capacity (the destination is a heap block of exactly src_len + 0x10000
// bytes, the least the call accepts, so AddressSanitizer sees a one-byte
// overrun), and Tess_Decompress gives the data back.
//
// Tess_Decompress, for sound streams of every codec damaged by bit flips,
// truncations and extensions: the result is -1 or exactly dst_len, with the
// source and the destination in heap blocks of exactly their sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/condor_writer.h"
#include "support/falcon_writer.h"
#include "support/kestrel_writer.h"
#include "support/nibblelz_writer.h"
#include "support/ranslz_writer.h"
#include "support/sample_data.h"
#include "support/slice_writer.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

// A heap block of exactly n bytes, uninitialised or holding a copy of data.
std::unique_ptr<uint8_t[]> ExactBlock(size_t n) { return std::unique_ptr<uint8_t[]>(new uint8_t[n]); }
std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t* data, size_t n) {
  std::unique_ptr<uint8_t[]> p = ExactBlock(n);
  if (n) std::memcpy(p.get(), data, n);
  return p;
}

// The documented bound: each block of at most 256 KiB takes at most
// max(len + 4, 6) bytes.
size_t CompressBound(size_t n) {
  size_t bound = 0;
  for (size_t pos = 0; pos < n; pos += 0x40000) bound += std::max<size_t>(std::min<size_t>(n - pos, 0x40000) + 4, 6);
  return bound;
}

// Decodes into a destination of exactly dst_len bytes from a source of
// exactly its size. Returns the result, and the output in *out.
int32_t DecodeExact(const Bytes& stream, size_t dst_len, Bytes* out = nullptr) {
  auto src = ExactCopy(stream.data(), stream.size());
  auto dst = ExactBlock(dst_len);
  int32_t r = Tess_Decompress(src.get(), int32_t(stream.size()), dst.get(), dst_len);
  if (out) out->assign(dst.get(), dst.get() + (r > 0 ? r : 0));
  return r;
}

// ---------------------------------------------------------------------------
// Compression.

struct Shape {
  SampleKind kind;
  size_t size;
};

// Every codec of Tess_Compress; the levels the encoders define, and levels
// outside them (0, -4, 9), at which every slice is stored, filled or coded
// as one array.
constexpr int kCodecs[] = {8, 9, 11, 13};
constexpr int kLevels[] = {-4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 9};

std::vector<Shape> ShapesFor(int level) {
  std::vector<Shape> shapes;
  // Small sizes around the 32-byte slice threshold, and a few blocks' worth
  // of slices, for every kind.
  for (SampleKind kind : kAllSampleKinds)
    for (size_t size : {0, 1, 2, 31, 32, 33, 4096, 40000}) shapes.push_back({kind, size});
  // Past one block (two blocks, the second short) and a block of one byte.
  if (level == -3 || level == 1 || level == 4 || level == 5) {
    for (SampleKind kind : {SampleKind::kMixed, SampleKind::kRuns}) {
      shapes.push_back({kind, 0x40000});
      shapes.push_back({kind, 0x40001});
      shapes.push_back({kind, 0x4C000});
    }
  }
  return shapes;
}

class CompressProperty : public testing::TestWithParam<int> {};

TEST_P(CompressProperty, EveryShapeAndLevelStaysInsideTheBoundAndRoundTrips) {
  const int codec = GetParam();
  uint32_t seed = uint32_t(codec) * 1000;
  for (int level : kLevels) {
    for (const Shape& shape : ShapesFor(level)) {
      const Bytes data = MakeSample(shape.kind, shape.size, ++seed);
      SCOPED_TRACE(testing::Message() << "codec " << codec << ", level " << level << ", " << SampleName(shape.kind)
                                      << ", " << shape.size << " bytes, seed " << seed);
      const size_t capacity = data.size() + 0x10000;
      auto src = ExactCopy(data.data(), data.size());
      auto dst = ExactBlock(capacity);
      const int32_t n = Tess_Compress(codec, src.get(), int32_t(data.size()), dst.get(), int32_t(capacity), level);
      ASSERT_GE(n, 0);
      ASSERT_LE(size_t(n), CompressBound(data.size()));
      Bytes back;
      ASSERT_EQ(DecodeExact(Bytes(dst.get(), dst.get() + n), data.size(), &back), int32_t(data.size()));
      ASSERT_TRUE(back == data) << "the data does not come back";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressProperty, testing::ValuesIn(kCodecs),
                         [](const testing::TestParamInfo<int>& p) { return "codec" + std::to_string(p.param); });

// ---------------------------------------------------------------------------
// Decompression of damaged streams.

struct SoundStream {
  std::string name;
  size_t dst_len;
  Bytes stream;
};

Bytes Compressed(int codec, const Bytes& data, int level) {
  Bytes out(data.size() + 0x10000);
  int32_t n = Tess_Compress(codec, data.data(), int32_t(data.size()), out.data(), int32_t(out.size()), level);
  EXPECT_GT(n, 0);
  out.resize(size_t(std::max(n, 0)));
  return out;
}

// Sound streams of every codec: the encoder's, and the test-side writers'
// with stored and entropy-coded arrays, each verified before it is damaged.
std::vector<SoundStream> MakeSoundStreams() {
  const Bytes text = MakeSample(SampleKind::kText, 7000, 61);
  const Bytes binary = MakeSample(SampleKind::kBinary, 7000, 62);
  const Bytes mixed = MakeSample(SampleKind::kMixed, 0x40000 + 3000, 63);
  std::vector<SoundStream> streams = {
      {"kestrel level 4", text.size(), Compressed(9, text, 4)},
      {"kestrel level -2", binary.size(), Compressed(9, binary, -2)},
      {"kestrel level 4, two blocks", mixed.size(), Compressed(9, mixed, 4)},
      {"kestrel raw level 2", binary.size(), Compressed(11, binary, 2)},
      {"falcon driver forms", text.size(), Compressed(8, text, 4)},
      {"condor driver forms", text.size(), Compressed(13, text, 4)},
      {"kestrel writer, tANS arrays", text.size(), KestrelStreamFromPlan(text, 0, TansCoder)},
      {"falcon writer, mode 0", binary.size(), FalconStreamFromPlan(binary, 0)},
      {"falcon writer, mode 1, Huffman arrays", text.size(), FalconStreamFromPlan(text, 1, HuffmanCoder)},
      {"condor writer, one token stream", text.size(), CondorStreamFromPlan(text, 0, false)},
      {"condor writer, eight token streams, tANS", binary.size(), CondorStreamFromPlan(binary, 3, true, TansCoder)},
      {"nibblelz", binary.size(), NibbleLzStream(binary)},
      {"ranslz", text.size(), RansLzStream(text)},
      {"nibblelz stored, fill and repeat quanta", 0x4000 * 3,
       StreamBuilder().Block(kNibbleLz).ShortStored(RandomBytes(0x4000, 64)).ShortFill(5).ShortRepeat(0x6000).bytes()},
  };
  for (const SoundStream& s : streams) EXPECT_EQ(DecodeExact(s.stream, s.dst_len), int32_t(s.dst_len)) << s.name;
  return streams;
}

const std::vector<SoundStream>& SoundStreams() {
  static const std::vector<SoundStream> streams = MakeSoundStreams();
  return streams;
}

class DamagedStream : public testing::TestWithParam<size_t> {};

TEST_P(DamagedStream, GivesMinusOneOrExactlyDstLen) {
  ASSERT_LT(GetParam(), SoundStreams().size());
  const SoundStream& s = SoundStreams()[GetParam()];
  SCOPED_TRACE(s.name);
  std::mt19937 rng(uint32_t(GetParam()) + 7);
  auto check = [&](const Bytes& stream, size_t dst_len, const std::string& how) {
    int32_t r = DecodeExact(stream, dst_len);
    EXPECT_TRUE(r == -1 || r == int32_t(dst_len)) << how << ": result " << r << " for dst_len " << dst_len;
  };
  const Bytes& good = s.stream;

  // Single bit flips, anywhere and among the first bytes where the headers
  // live; whole bytes replaced at random.
  for (int i = 0; i < 300; ++i) {
    Bytes f = good;
    size_t pos = rng() % (i % 3 == 0 ? std::min<size_t>(good.size(), 64) : good.size());
    f[pos] ^= uint8_t(1u << (rng() % 8));
    check(f, s.dst_len, "bit flip at " + std::to_string(pos));
  }
  for (int i = 0; i < 60; ++i) {
    Bytes f = good;
    size_t pos = rng() % good.size();
    f[pos] = uint8_t(rng());
    check(f, s.dst_len, "byte replaced at " + std::to_string(pos));
  }
  // Truncations: every length near both ends, a stride through the middle.
  for (size_t len = 0; len < good.size(); len += (len < 40 || good.size() - len < 40) ? 1 : 13)
    check(Bytes(good.begin(), good.begin() + long(len)), s.dst_len, "truncated to " + std::to_string(len));
  // Extensions, and destinations one byte off.
  for (const Bytes& tail : {Bytes{0}, Bytes{0x0C}, RandomBytes(9, 65)}) {
    Bytes f = good;
    f.insert(f.end(), tail.begin(), tail.end());
    check(f, s.dst_len, "extended by " + std::to_string(tail.size()));
  }
  check(good, s.dst_len - 1, "one byte less output");
  check(good, s.dst_len + 1, "one byte more output");
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, DamagedStream, testing::Range<size_t>(0, 14));

}  // namespace
}  // namespace tess_test
