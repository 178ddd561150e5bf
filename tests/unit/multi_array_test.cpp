// Multi-arrays: plain lists of output arrays, and outputs assembled from
// shared source arrays by interval indexes and length bit streams.
#include <gtest/gtest.h>

#include <memory>

#include "codec/decode/entropy/byte_array.h"
#include "support/array_decode.h"
#include "support/array_writer.h"

namespace tess_test {
namespace {

struct MultiResult {
  int32_t used = -1;
  std::vector<Bytes> outputs;
  int32_t total = -1;
  bool first_points_into_source = false;
};

// Runs DecodeMultiArray with the source, the output region and the scratch
// each in a block of exactly its size. With out_in_scratch the output region
// is the front of scratch.
MultiResult DecodeMulti(const Bytes& payload, int32_t count, size_t out_capacity, bool force_copy = true,
                        size_t scratch_size = kFullScratch, bool out_in_scratch = false) {
  std::unique_ptr<uint8_t[]> src(new uint8_t[payload.size()]);
  std::copy(payload.begin(), payload.end(), src.get());
  std::unique_ptr<uint8_t[]> out(new uint8_t[out_capacity + 1]);
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[scratch_size]);
  uint8_t* out_begin = out_in_scratch ? scratch.get() : out.get();
  uint8_t* out_end = out_in_scratch ? scratch.get() + scratch_size : out.get() + out_capacity;
  std::vector<uint8_t*> data(static_cast<size_t>(count));
  std::vector<int32_t> sizes(static_cast<size_t>(count));
  MultiResult r;
  r.used = tess::DecodeMultiArray(src.get(), src.get() + payload.size(), out_begin, out_end, data.data(),
                                  sizes.data(), count, &r.total, force_copy, scratch.get(),
                                  scratch.get() + scratch_size);
  if (r.used >= 0) {
    for (int32_t i = 0; i < count; ++i) r.outputs.emplace_back(data[i], data[i] + sizes[i]);
    r.first_points_into_source = data[0] >= src.get() && data[0] < src.get() + payload.size();
  }
  return r;
}

Bytes Huffman(const Bytes& b) {
  return b.size() < 64 ? StoredArray(b) : CodedArray(kArrayHuffman3, b.size(), HuffmanPayload(b, LengthForm::kC, 1));
}

TEST(MultiArray, PlainListOfArrays) {
  const Bytes a = TextLike(700, 1), b = Bytes(90, 0x33), c = {1, 2, 3};
  const Bytes payload = PlainMultiArray({StoredArray(c), Huffman(a), CodedArray(kArrayRle, b.size(), {0x33})});
  MultiResult r = DecodeMulti(payload, 3, 1000, /*force_copy=*/false);
  ASSERT_EQ(r.used, int32_t(payload.size()));
  EXPECT_EQ(r.outputs, (std::vector<Bytes>{c, a, b}));
  EXPECT_EQ(r.total, int32_t(a.size() + b.size() + c.size()));
  EXPECT_TRUE(r.first_points_into_source);

  r = DecodeMulti(payload, 3, 1000, /*force_copy=*/true);
  EXPECT_EQ(r.outputs, (std::vector<Bytes>{c, a, b}));
  EXPECT_FALSE(r.first_points_into_source);
  // The coded outputs must fit in the output region.
  EXPECT_EQ(DecodeMulti(payload, 3, a.size() + b.size() + c.size() - 1).used, -1);
}

// Three outputs from two sources, with lengths of widths 0 to 16 (15 in
// the combined form, whose widths are 4 bits).
MultiArrayPlan ThreeOutputPlan(bool combined) {
  MultiArrayPlan plan;
  plan.source_count = 2;
  plan.combined_index = combined;
  const uint32_t longest = combined ? 65535 : 131071;
  plan.outputs = {TextLike(100000, 1), Bytes(longest + 5, 0x41), TextLike(3, 2)};
  using I = MultiArrayPlan::Interval;
  plan.intervals = {
      {I{1, 1}, I{2, 2}, I{1, 3}, I{2, 40000}, I{1, 100000 - 40006}},
      {I{2, longest}, I{2, 5}},
      {I{1, 3}},
  };
  plan.encode = Huffman;
  return plan;
}

TEST(MultiArray, AssemblesOutputsFromSourcesWithBothIndexCodings) {
  for (bool combined : {false, true}) {
    SCOPED_TRACE(combined ? "combined index" : "separate widths");
    const MultiArrayPlan plan = ThreeOutputPlan(combined);
    const Bytes payload = MultiArrayPayload(plan);
    size_t total = 0;
    for (const Bytes& o : plan.outputs) total += o.size();
    MultiResult r = DecodeMulti(payload, 3, total);
    ASSERT_EQ(r.used, int32_t(payload.size()));
    EXPECT_EQ(r.outputs, plan.outputs);
    EXPECT_EQ(r.total, int32_t(total));
    // The encoded length ends with the length streams.
    EXPECT_EQ(DecodeMulti(Concat({payload, Bytes(7, 0xAB)}), 3, total).used, int32_t(payload.size()));
    EXPECT_EQ(DecodeMulti(payload, 3, total - 1).used, -1);
  }
}

TEST(MultiArray, EmptyOutputsAndAnOddNumberOfLengths) {
  // Outputs 0 and 2 empty; three lengths, so the forward stream holds two.
  MultiArrayPlan plan;
  plan.source_count = 3;
  plan.outputs = {{}, {5, 6, 7, 8, 9, 10}, {}};
  plan.intervals = {{}, {{3, 1}, {1, 2}, {2, 3}}, {}};
  for (bool combined : {false, true}) {
    plan.combined_index = combined;
    MultiResult r = DecodeMulti(MultiArrayPayload(plan), 3, 6);
    ASSERT_GE(r.used, 0);
    EXPECT_EQ(r.outputs, plan.outputs);
  }
}

TEST(MultiArray, OutputAtScratchStartUsesTheFrontHalfBelowTheReserve) {
  // With the output at the scratch start, outputs go into the first
  // (scratch size - 0xC000) / 2 bytes and the sources behind them.
  MultiArrayPlan plan;
  plan.source_count = 2;
  plan.outputs = {Bytes(6000, 0x61)};
  plan.intervals = {{{1, 3000}, {2, 3000}}};
  const Bytes payload = MultiArrayPayload(plan);
  const size_t scratch = 0xC000 + 2 * 6000;
  MultiResult r = DecodeMulti(payload, 1, 0, true, scratch, /*out_in_scratch=*/true);
  ASSERT_GE(r.used, 0);
  EXPECT_EQ(r.outputs, plan.outputs);
  EXPECT_EQ(DecodeMulti(payload, 1, 0, true, scratch - 2, true).used, -1);
  EXPECT_EQ(DecodeMulti(payload, 1, 0, true, 0xBFFF, true).used, -1);
}

TEST(MultiArray, RejectsInconsistentIndexesLengthsAndSources) {
  const Bytes x = {1, 2, 3, 4}, y = {9, 8};
  const Bytes sources_ok = Concat({StoredArray(x), StoredArray(y)});
  // Output 0 = x[0..1] y[0..1] x[2..3], output 1 empty: indexes 1 2 1 0 0,
  // widths 1 1 1 (lengths 2 2 2): forward lengths 0 and 2, backward 1.
  auto separate = [&](const Bytes& index, const Bytes& widths, const Bytes& streams, const Bytes& sources,
                      int s = 2) {
    Bytes p{uint8_t(0x80 | s)};
    p = Concat({p, sources, Bytes{uint8_t(streams.size()), 0}, StoredArray(index), StoredArray(widths), streams});
    return p;
  };
  const Bytes streams_ok = LengthStreams({2, 2, 2}, {1, 1, 1});
  const Bytes ok = separate({1, 2, 1, 0, 0}, {1, 1, 1}, streams_ok, sources_ok);
  MultiResult r = DecodeMulti(ok, 2, 6);
  ASSERT_EQ(r.used, int32_t(ok.size()));
  EXPECT_EQ(r.outputs, (std::vector<Bytes>{{1, 2, 9, 8, 3, 4}, {}}));

  struct Case {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"bit 7 of byte 0 clear", Concat({Bytes{0x02}, Bytes(ok.begin() + 1, ok.end())})},
      {"last index not 0", separate({1, 2, 0, 1, 0, 0}, {1, 1, 1}, streams_ok, sources_ok)},
      {"bytes left in a source", separate({1, 2, 1, 0, 0}, {1, 1, 0}, LengthStreams({2, 2, 1}, {1, 1, 0}), sources_ok)},
      {"interval beyond its source", separate({1, 2, 2, 0, 0}, {1, 1, 1}, streams_ok, sources_ok)},
      {"index above s", separate({1, 3, 1, 0, 0}, {1, 1, 1}, streams_ok, sources_ok)},
      {"more terminators than outputs", separate({1, 0, 2, 0, 1, 0}, {1, 1, 1}, streams_ok, sources_ok)},
      {"more widths than lengths", separate({1, 2, 1, 0, 0}, {1, 1, 1, 0}, streams_ok, sources_ok)},
      {"width above 16", separate({1, 2, 1, 0, 0}, {1, 1, 17}, streams_ok, sources_ok)},
      {"t not above m", separate({0, 0}, {}, {}, sources_ok)},
      {"t above the source total", separate({1, 2, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0}, streams_ok, sources_ok)},
      {"length streams past the end", Bytes(ok.begin(), ok.end() - 1)},
      {"a source array invalid", separate({1, 2, 1, 0, 0}, {1, 1, 1}, streams_ok,
                                          Concat({StoredArray(x), CodedArray(6, 2, {0})}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeMulti(c.payload, 2, 6).used, -1);
  }

  // The combined form: width * 16 + index, and a length (of width 0 here)
  // for every terminator too.
  auto combined = [&](const Bytes& index, const std::vector<uint32_t>& lengths, const std::vector<uint8_t>& widths) {
    const Bytes streams = LengthStreams(lengths, widths);
    return Concat({Bytes{0x82}, sources_ok, Bytes{uint8_t(streams.size()), 0x80}, StoredArray(index), streams});
  };
  const Bytes combined_ok = combined({0x11, 0x12, 0x11, 0x00, 0x00}, {2, 2, 2, 1, 1}, {1, 1, 1, 0, 0});
  r = DecodeMulti(combined_ok, 2, 6);
  ASSERT_EQ(r.used, int32_t(combined_ok.size()));
  EXPECT_EQ(r.outputs, (std::vector<Bytes>{{1, 2, 9, 8, 3, 4}, {}}));
  EXPECT_EQ(DecodeMulti(combined({0x11, 0x12, 0x11, 0x00}, {2, 2, 2, 1}, {1, 1, 1, 0}), 2, 6).used, -1);
  EXPECT_EQ(DecodeMulti(combined({0x11, 0x00, 0x12, 0x00, 0x11, 0x00}, {2, 1, 2, 1, 2, 1}, {1, 0, 1, 0, 1, 0}), 2, 6)
                .used,
            -1);
}

TEST(MultiArray, CombinedTerminatorMayCarryAWidthInTheLastIndex) {
  // One stored source "AB"; indexes 0x11 (width 1, source 1: length 2) and a
  // terminator whose high nibble holds a width: the last index is its low
  // nibble, 0. Its length is read and unused; the two zero bytes hold both.
  for (uint8_t terminator : {0x10, 0xF0, 0xC0}) {
    SCOPED_TRACE(int(terminator));
    const Bytes payload =
        Concat({Bytes{0x81}, StoredArray({'A', 'B'}), Bytes{0x02, 0x80}, StoredArray({0x11, terminator}), Bytes{0, 0}});
    const MultiResult r = DecodeMulti(payload, 1, 2);
    ASSERT_EQ(r.used, int32_t(payload.size()));
    EXPECT_EQ(r.outputs, (std::vector<Bytes>{{'A', 'B'}}));
  }
  // A last index with a nonzero low nibble still fails.
  const Bytes bad = Concat({Bytes{0x81}, StoredArray({'A', 'B'}), Bytes{0x02, 0x80}, StoredArray({0x10, 0x11}),
                            Bytes{0, 0}});
  EXPECT_EQ(DecodeMulti(bad, 1, 2).used, -1);
}

TEST(MultiArray, LengthTableMustFitInScratch) {
  MultiArrayPlan plan;
  plan.source_count = 1;
  plan.outputs = {Bytes(20, 7)};
  // 19 intervals and a terminator: as many indexes as source bytes, the
  // most there may be.
  plan.intervals = {std::vector<MultiArrayPlan::Interval>(18, {1, 1})};
  plan.intervals[0].push_back({1, 2});
  const Bytes payload = MultiArrayPayload(plan);
  // Scratch holds the 20 source bytes and, at the next 4-byte boundary
  // (the block is 16-byte aligned, so right behind them), 19 lengths of 4
  // bytes. The stored index and width arrays are read where they are.
  EXPECT_GE(DecodeMulti(payload, 1, 20, true, 20 + 76).used, 0);
  EXPECT_EQ(DecodeMulti(payload, 1, 20, true, 20 + 75).used, -1);

  // One more index than source bytes fails.
  plan.intervals = {std::vector<MultiArrayPlan::Interval>(20, {1, 1})};
  EXPECT_EQ(DecodeMulti(MultiArrayPayload(plan), 1, 20).used, -1);
}

TEST(MultiArray, OneOutputFormInsideASplitArray) {
  MultiArrayPlan plan;
  plan.outputs = {TextLike(5000, 3)};
  plan.intervals = {{{1, 1000}, {2, 3000}, {1, 1000}}};
  plan.encode = Huffman;
  for (int sources : {1, 2}) {
    plan.source_count = sources;
    if (sources == 1) plan.intervals = {{{1, 5000}}};
    const Bytes array = CodedArray(kArraySplit, 5000, MultiArrayPayload(plan));
    // The split form's count (byte 0 & 0x7F) must be at least 2 in this
    // form too, so one source array is not enough.
    EXPECT_EQ(DecodeArray(array, 5000).out, sources == 2 ? plan.outputs[0] : Bytes{});
  }
}

}  // namespace
}  // namespace tess_test
