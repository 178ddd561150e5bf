// Entropy-only slices: a Falcon-family slice whose first byte has bit 7
// clear is one byte array (long header form) decoded straight into the
// output.
#include <gtest/gtest.h>

#include <memory>

#include "support/array_decode.h"
#include "support/array_writer.h"
#include "support/stream_builder.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

constexpr size_t kSlice = 0x20000;

// Decodes into a buffer of exactly dst_len bytes.
std::pair<int32_t, Bytes> Decompress(const Bytes& stream, size_t dst_len) {
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dst_len]);
  int32_t r = Tess_Decompress(stream.data(), int32_t(stream.size()), dst.get(), dst_len);
  return {r, Bytes(dst.get(), dst.get() + dst_len)};
}

Bytes OneQuantum(uint8_t codec, const Bytes& payload) {
  return StreamBuilder().Block(codec).LongQuantum(payload).bytes();
}

TEST(EntropySlice, WholeQuantumAsOneArrayInEveryFalconFamilyCodec) {
  const Bytes text = TextLike(70000, 1);
  const struct {
    const char* name;
    Bytes data;
    Bytes slice;
  } kinds[] = {
      {"run-length", Bytes(5000, 0x61), CodedArray(kArrayRle, 5000, {0x61}, HeaderForm::kLong)},
      {"huffman, 3 streams", text,
       CodedArray(kArrayHuffman3, text.size(), HuffmanPayload(text, LengthForm::kB, 1), HeaderForm::kLong)},
      {"huffman, 6 streams", text,
       CodedArray(kArrayHuffman6, text.size(), HuffmanPayload(text, LengthForm::kC, 2), HeaderForm::kLong)},
      {"tANS", text,
       CodedArray(kArrayTans, text.size(), TansPayload(text, TansWeightsFor(text, 11), 11, WeightForm::kRuns),
                  HeaderForm::kLong)},
      {"split", text,
       CodedArray(
           kArraySplit, text.size(),
           SplitPayload({CodedArray(kArrayHuffman3, 30000,
                                    HuffmanPayload(Bytes(text.begin(), text.begin() + 30000), LengthForm::kA, 1)),
                         StoredArray(Bytes(text.begin() + 30000, text.end()))}),
           HeaderForm::kLong)},
  };
  for (const auto& k : kinds) {
    for (uint8_t codec : {kFalcon, kKestrel, kCondor}) {
      SCOPED_TRACE(testing::Message() << k.name << ", codec " << int(codec));
      auto [r, out] = Decompress(OneQuantum(codec, k.slice), k.data.size());
      EXPECT_EQ(r, int32_t(k.data.size()));
      EXPECT_EQ(out, k.data);
    }
  }
}

TEST(EntropySlice, TwoEntropyOnlySlices) {
  const Bytes text = TextLike(kSlice + 999, 2);
  const Bytes first(text.begin(), text.begin() + kSlice), second(text.begin() + kSlice, text.end());
  const Bytes payload =
      Concat({CodedArray(kArrayHuffman6, first.size(), HuffmanPayload(first, LengthForm::kC, 2), HeaderForm::kLong),
              CodedArray(kArrayHuffman3, second.size(), HuffmanPayload(second, LengthForm::kA, 1), HeaderForm::kLong)});
  auto [r, out] = Decompress(OneQuantum(kKestrel, payload), text.size());
  EXPECT_EQ(r, int32_t(text.size()));
  EXPECT_EQ(out, text);
}

TEST(EntropySlice, StoredSliceBesideAnEntropyOnlySlice) {
  // A stored slice (or a stored array) is as long as its output, so it only
  // fits in a quantum whose other slice is compressed.
  const Bytes raw = RandomBytes(kSlice, 11);
  const Bytes coded = TextLike(3000, 3);
  const Bytes entropy =
      CodedArray(kArrayHuffman3, coded.size(), HuffmanPayload(coded, LengthForm::kC, 1), HeaderForm::kLong);

  auto [r1, out1] = Decompress(OneQuantum(kKestrel, Concat({SliceWithHeader(raw), entropy})), kSlice + coded.size());
  EXPECT_EQ(r1, int32_t(kSlice + coded.size()));
  EXPECT_EQ(out1, Concat({raw, coded}));

  // The other way round, with the stored bytes as a stored array.
  const Bytes full_runs(kSlice, 0x5A);
  const Bytes tail = RandomBytes(777, 12);
  const Bytes first = CodedArray(kArrayRle, kSlice, {0x5A}, HeaderForm::kLong);
  auto [r2, out2] =
      Decompress(OneQuantum(kCondor, Concat({first, StoredArray(tail, HeaderForm::kLong)})), kSlice + tail.size());
  EXPECT_EQ(r2, int32_t(kSlice + tail.size()));
  EXPECT_EQ(out2, Concat({full_runs, tail}));
}

TEST(EntropySlice, ArrayMustDecodeToTheSliceLength) {
  const Bytes slice = CodedArray(kArrayRle, 100, {0x61}, HeaderForm::kLong);
  EXPECT_EQ(Decompress(OneQuantum(kKestrel, slice), 100).first, 100);
  EXPECT_EQ(Decompress(OneQuantum(kKestrel, slice), 101).first, -1);  // array too short
  EXPECT_EQ(Decompress(OneQuantum(kKestrel, slice), 99).first, -1);   // beyond the slice
  // An invalid array fails the quantum.
  EXPECT_EQ(Decompress(OneQuantum(kKestrel, CodedArray(6, 100, {0x61}, HeaderForm::kLong)), 100).first, -1);
  // A stored array alone is as long as the output plus its header: too long
  // for a compressed quantum.
  EXPECT_EQ(Decompress(OneQuantum(kKestrel, StoredArray(Bytes(100, 1), HeaderForm::kLong)), 100).first, -1);
}

}  // namespace
}  // namespace tess_test
