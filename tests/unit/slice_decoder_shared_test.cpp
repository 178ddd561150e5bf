// What every Falcon-family slice decoder is tested with in the same shape,
// once over a small traits struct per codec: whole streams of several blocks
// (into an exact destination and with the bundle reader's slack), every
// truncation of a valid slice, and corrupted copies of valid slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decompress_stream.h"
#include "support/slice_corruption.h"
#include "tessary/codec.h"
#include "unit/slice_fault_fixtures.h"

namespace tess_test {
namespace {

struct StreamCase {
  std::string name;
  Bytes data;
  Bytes stream;
};

// Per codec: its slice decoder, the fault fixture with its size and mode,
// a builder for a slice planned over text, and whole planned streams with
// the size they must come under (tenths of the input).
struct FalconTraits {
  using Fixture = FalconFaultFixture;
  static constexpr SliceDecoder kDecode = tess::FalconDecodeSlice;
  static constexpr size_t kFixtureSize = 1000;
  static constexpr int kFixtureMode = 0;
  static constexpr int kPlannedMode = 0;
  static constexpr size_t kMaxTenths = 5;
  static FalconSliceBuilder Builder(Bytes& out, size_t n) { return FalconSliceBuilder(out, n, kPlannedMode); }
  static Bytes Write(const FalconSlice& s, const ArrayCoder& coder = StoredCoder) { return WriteFalconSlice(s, coder); }
  static std::vector<StreamCase> Streams() {
    std::vector<StreamCase> cases;
    for (int mode : {0, 1}) {
      for (bool text : {true, false}) {
        Bytes data = text ? TextLikeData(0x90000 + 321, 4) : BinaryLikeData(0x90000 + 321, 4);
        Bytes stream = FalconStreamFromPlan(data, mode, HuffmanCoder);
        cases.push_back({"mode " + std::to_string(mode) + (text ? " text" : " binary"), data, stream});
      }
    }
    return cases;
  }
};

struct KestrelTraits {
  using Fixture = KestrelFaultFixture;
  static constexpr SliceDecoder kDecode = tess::KestrelDecodeSlice;
  static constexpr size_t kFixtureSize = 0x10200;
  static constexpr int kFixtureMode = 0;
  static constexpr int kPlannedMode = 0;
  static constexpr size_t kMaxTenths = 5;
  static KestrelSliceBuilder Builder(Bytes& out, size_t n) { return KestrelSliceBuilder(out, n, kPlannedMode); }
  static Bytes Write(const KestrelSlice& s, const ArrayCoder& coder = StoredCoder) {
    return WriteKestrelSlice(s, coder);
  }
  // Slices of 128 KiB in blocks of 256 KiB; matches reach back across slice
  // and block boundaries.
  static std::vector<StreamCase> Streams() {
    std::vector<StreamCase> cases;
    for (int mode : {0, 1}) {
      for (bool text : {true, false}) {
        Bytes data = text ? TextLikeData(0x90000 + 123, 3) : BinaryLikeData(0x90000 + 123, 3);
        Bytes stream = KestrelStreamFromPlan(data, mode, HuffmanCoder);
        cases.push_back({"mode " + std::to_string(mode) + (text ? " text" : " binary"), data, stream});
      }
    }
    return cases;
  }
};

struct CondorTraits {
  using Fixture = CondorFaultFixture;
  static constexpr SliceDecoder kDecode = tess::CondorDecodeSlice;
  static constexpr size_t kFixtureSize = 1000;
  static constexpr int kFixtureMode = 3;
  static constexpr int kPlannedMode = 3;
  static constexpr size_t kMaxTenths = 6;
  static CondorSliceBuilder Builder(Bytes& out, size_t n) { return CondorSliceBuilder(out, n, kPlannedMode, true); }
  static Bytes Write(const CondorSlice& s, const ArrayCoder& coder = StoredCoder) { return WriteCondorSlice(s, coder); }
  static std::vector<StreamCase> Streams() {
    std::vector<StreamCase> cases;
    for (int mode = 0; mode <= 5; ++mode) {
      for (bool eight : {false, true}) {
        Bytes data = mode % 2 ? TextLikeData(0x50000 + 55, 5) : BinaryLikeData(0x50000 + 55, 5);
        Bytes stream = CondorStreamFromPlan(data, mode, eight, HuffmanCoder);
        cases.push_back(
            {"mode " + std::to_string(mode) + (eight ? " eight" : " one") + " token streams", data, stream});
      }
    }
    return cases;
  }
};

template <typename Traits>
class SliceDecoderShared : public testing::Test {};

using Codecs = testing::Types<FalconTraits, KestrelTraits, CondorTraits>;
class CodecNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, FalconTraits>) return "Falcon";
    if (std::is_same_v<T, KestrelTraits>) return "Kestrel";
    return "Condor";
  }
};
TYPED_TEST_SUITE(SliceDecoderShared, Codecs, CodecNames);

TYPED_TEST(SliceDecoderShared, WholeStreamsOfSeveralBlocks) {
  for (const StreamCase& c : TypeParam::Streams()) {
    SCOPED_TRACE(c.name);
    const size_t n = c.data.size();
    ASSERT_LT(c.stream.size(), n * TypeParam::kMaxTenths / 10);
    // An exact destination, where the fast loops have to stop short of the end.
    std::unique_ptr<uint8_t[]> dst(new uint8_t[n]);
    ASSERT_EQ(Tess_Decompress(c.stream.data(), int32_t(c.stream.size()), dst.get(), n), int32_t(n));
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), dst.get()));
    // With the bundle reader's spare bytes the fast loops run to the end.
    std::unique_ptr<uint8_t[]> roomy(new uint8_t[n + tess::kDecodeSlack]);
    ASSERT_EQ(tess::DecompressStream(c.stream.data(), int32_t(c.stream.size()), roomy.get(), n, n + tess::kDecodeSlack),
              int32_t(n));
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), roomy.get()));
  }
}

TYPED_TEST(SliceDecoderShared, EveryTruncationFails) {
  typename TypeParam::Fixture f;
  const Bytes payload = TypeParam::Write(f.slice);
  for (size_t len = 0; len < payload.size(); ++len) {
    Bytes cut(payload.begin(), payload.begin() + len);
    ASSERT_EQ(
        DecodeOneSlice(TypeParam::kDecode, f.prefix, TypeParam::kFixtureSize, cut, TypeParam::kFixtureMode).result, -1)
        << len;
  }
}

// Hostile payloads: corrupted copies of valid slices (one stored, one with
// Huffman-coded streams planned over text) either fail or decode, and never
// access memory outside the payload or the destination.
TYPED_TEST(SliceDecoderShared, CorruptedSlicesStayInBounds) {
  typename TypeParam::Fixture f;
  DecodeCorruptedCopies(TypeParam::kDecode, f.prefix, TypeParam::kFixtureSize, TypeParam::Write(f.slice),
                        TypeParam::kFixtureMode, 400, 1);

  Bytes data = TextLikeData(4096 + 3000, 9);
  Bytes prefix(data.begin(), data.begin() + 4096);
  Bytes out = prefix;
  TokenPlanner planner(data);
  auto b = TypeParam::Builder(out, 3000);
  size_t tail;
  for (const PlanToken& t : planner.Parse(4096, data.size(), data.size() - 16, &tail)) {
    const size_t p = out.size();
    b.Add(Bytes(data.begin() + p, data.begin() + p + t.lits), t.len, t.dist);
  }
  Bytes payload = TypeParam::Write(b.Finish(Bytes(data.end() - tail, data.end())), HuffmanCoder);
  ASSERT_EQ(DecodeOneSlice(TypeParam::kDecode, prefix, 3000, payload, TypeParam::kPlannedMode).output, data);
  DecodeCorruptedCopies(TypeParam::kDecode, prefix, 3000, payload, TypeParam::kPlannedMode, 400, 2);
}

}  // namespace
}  // namespace tess_test
