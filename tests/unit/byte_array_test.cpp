// Byte-array headers, the stored, run-length and split forms, and the
// header-only size query.
#include <gtest/gtest.h>

#include "codec/decode/entropy/byte_array.h"
#include "support/array_decode.h"
#include "support/array_writer.h"

namespace tess_test {
namespace {

Bytes Seq(size_t n, uint8_t first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(first + i);
  return b;
}

// ---------------------------------------------------------------------------
// Headers and the stored form.

TEST(ByteArrayHeader, StoredShortPointsIntoSourceUnlessCopied) {
  const Bytes array = {0x80, 0x03, 7, 8, 9};
  ArrayResult r = DecodeArray(array, 3, /*force_copy=*/false);
  EXPECT_EQ(r.used, 5);
  EXPECT_EQ(r.out, (Bytes{7, 8, 9}));
  EXPECT_TRUE(r.points_into_source);

  r = DecodeArray(array, 3, /*force_copy=*/true);
  EXPECT_EQ(r.used, 5);
  EXPECT_EQ(r.out, (Bytes{7, 8, 9}));
  EXPECT_FALSE(r.points_into_source);
}

TEST(ByteArrayHeader, StoredLongAndEmpty) {
  const Bytes data = Seq(5000);
  ArrayResult r = DecodeArray(StoredArray(data), data.size());
  EXPECT_EQ(r.used, int32_t(data.size() + 3));
  EXPECT_EQ(r.out, data);

  r = DecodeArray(StoredArray({}, HeaderForm::kLong), 0);
  EXPECT_EQ(r.used, 3);
  EXPECT_TRUE(r.out.empty());
  r = DecodeArray(StoredArray({}, HeaderForm::kShort), 0);
  EXPECT_EQ(r.used, 2);
}

TEST(ByteArrayHeader, RejectsMalformedOrOversizedHeaders) {
  const Bytes rle_fill = CodedArray(kArrayRle, 10, {0x41});  // 10 bytes of 0x41
  struct Case {
    const char* name;
    Bytes array;
    size_t capacity;
  } cases[] = {
      {"one byte", {0x80}, 10},
      {"stored long cut short", {0x00, 0x00}, 10},
      {"stored long with bit 18 set", {0x04, 0x00, 0x01, 0xAA}, 10},
      {"stored long with bit 19 set", {0x08, 0x00, 0x01, 0xAA}, 10},
      {"stored past the source end", {0x80, 0x04, 1, 2, 3}, 10},
      {"stored beyond the capacity", {0x80, 0x03, 1, 2, 3}, 2},
      {"coded short cut short", {0xB0, 0x00}, 10},
      {"coded long cut short", {0x30, 0x00, 0x00, 0x00}, 10},
      {"coded long with coded size equal to decoded size", CodedArray(kArrayRle, 1, {0x41}, HeaderForm::kLong), 10},
      {"coded payload past the source end", Bytes(rle_fill.begin(), rle_fill.end() - 1), 10},
      {"coded beyond the capacity", rle_fill, 9},
      {"type 6", CodedArray(6, 10, {0x41}), 10},
      {"type 7", CodedArray(7, 10, {0x41}), 10},
      {"type 6 long", CodedArray(6, 10, {0x41}, HeaderForm::kLong), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeArray(c.array, c.capacity).used, -1);
  }
  // The same fill array decodes when nothing is wrong with it, in both forms.
  EXPECT_EQ(DecodeArray(rle_fill, 10).out, Bytes(10, 0x41));
  EXPECT_EQ(DecodeArray(CodedArray(kArrayRle, 10, {0x41}, HeaderForm::kLong), 10).out, Bytes(10, 0x41));
}

TEST(ByteArrayHeader, ShortCodedHeaderCarriesSizeDifference) {
  // decoded = (decoded - coded - 1) field + coded + 1: the largest short form.
  const Bytes array = CodedArray(kArrayRle, 0x3FF + 1 + 1, {0x5A}, HeaderForm::kShort);
  ASSERT_EQ(array.size(), 4u);
  EXPECT_EQ(DecodeArray(array, 0x401).out, Bytes(0x401, 0x5A));
}

TEST(ByteArrayHeader, DecodedSizeFromHeaderAlone) {
  auto size = [](const Bytes& a, int32_t limit) {
    return tess::ByteArrayDecodedSize(a.data(), a.data() + a.size(), limit);
  };
  EXPECT_EQ(size(StoredArray(Seq(9)), 100), 9);
  EXPECT_EQ(size(CodedArray(kArrayRle, 70, {0x41}), 100), 70);
  EXPECT_EQ(size(CodedArray(kArraySplit, 70, Bytes(9, 0xFF), HeaderForm::kLong), 100), 70);  // not decoded
  EXPECT_EQ(size(CodedArray(kArrayRle, 70, {0x41}), 69), -1);
  EXPECT_EQ(size(CodedArray(6, 70, {0x41}), 100), -1);
  EXPECT_EQ(size(CodedArray(7, 70, {0x41}), 100), -1);
  Bytes cut = StoredArray(Seq(9));
  cut.pop_back();
  EXPECT_EQ(size(cut, 100), -1);
  EXPECT_EQ(size(CodedArray(kArrayRle, 1, {0x41}, HeaderForm::kLong), 100), -1);
}

TEST(ByteArrayHeader, CodedArrayAtScratchStartMustFitAndLeavesItsDecoderTheRest) {
  // A nested run-length array assembles its command stream in scratch; at
  // the front of scratch it must go behind the array's own output, or it
  // would be overwritten while it is read.
  Bytes data = RandomBytes(3000, 5, 4);
  for (size_t i = 100; i < 900; ++i) data[i] = 9;
  const Bytes commands = RleCommandStreamFor(data);
  const Bytes nested = Concat(
      {StoredArray(Bytes(commands.begin(), commands.begin() + 40)), Bytes(commands.begin() + 40, commands.end())});
  const Bytes array = CodedArray(kArrayRle, data.size(), nested);
  ASSERT_EQ(DecodeArray(array, data.size()).out, data);
  EXPECT_EQ(DecodeArrayIntoScratch(array, data.size()).out, data);
  // Output and command stream need data.size() + commands.size() bytes.
  EXPECT_EQ(DecodeArrayIntoScratch(array, data.size(), data.size() + commands.size()).out, data);
  EXPECT_EQ(DecodeArrayIntoScratch(array, data.size(), data.size() + commands.size() - 1).used, -1);
  EXPECT_EQ(DecodeArrayIntoScratch(array, data.size(), data.size() - 1).used, -1);
}

// ---------------------------------------------------------------------------
// Run-length arrays.

ArrayResult DecodeRle(const Bytes& payload, size_t out_size, size_t scratch_size = kFullScratch) {
  return DecodeArray(CodedArray(kArrayRle, out_size, payload, HeaderForm::kLong), out_size, true, scratch_size);
}

TEST(RleArray, OneBytePayloadFillsTheOutput) { EXPECT_EQ(DecodeRle({0xC3}, 1000).out, Bytes(1000, 0xC3)); }

TEST(RleArray, MediumCommandTakesItsSecondByteFromBelow) {
  // Command 0x20 with previous byte 0x01: w = 0x1001, one literal and 64
  // fill bytes of the initial fill 0.
  ArrayResult r = DecodeRle({0x00, 0x41, 0x01, 0x20}, 65);
  EXPECT_EQ(r.used, 4 + 5);
  Bytes want(65, 0);
  want[0] = 0x41;
  EXPECT_EQ(r.out, want);
}

TEST(RleArray, EveryCommandKind) {
  const Bytes lits15 = Seq(15, 100), lits63 = Seq(63, 1), long_lits = RandomBytes(64 * 0x700, 3);
  struct Case {
    const char* name;
    RleWriter w;
    Bytes want;
  } cases[] = {
      // A coded array must be shorter than its output, hence the runs.
      {"short: 3 fill bytes, no literals", RleWriter().Short(3, {}).Short(3, {}), Bytes(6, 0)},
      {"short: 15 fill bytes after 15 literals", RleWriter().Short(15, lits15), Concat({lits15, Bytes(15, 0)})},
      {"0x00: fifteen literals", RleWriter().Short(0, lits15).Short(15, {}), Concat({lits15, Bytes(15, 0)})},
      {"0xFF: fifteen fill bytes, no literals", RleWriter().Short(15, {}), Bytes(15, 0)},
      {"0x0F is a long run, not a short command", RleWriter().Raw({0x0F, 0x00}), Bytes(0x601 * 128, 0)},
      {"set fill, then medium run 127 with 63 literals", RleWriter().SetFill(0xEE).Medium(127, lits63),
       Concat({lits63, Bytes(127, 0xEE)})},
      {"long literals, largest", RleWriter().LongLiterals(long_lits).LongRun(1), Concat({long_lits, Bytes(128, 0)})},
      {"long run, smallest", RleWriter().SetFill(7).LongRun(1), Bytes(128, 7)},
      {"long run, largest", RleWriter().SetFill(7).LongRun(0x700), Bytes(0x700 * 128, 7)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayResult r = DecodeRle(c.w.Payload(), c.want.size());
    ASSERT_GE(r.used, 0);
    EXPECT_EQ(r.out, c.want);
  }
}

TEST(RleArray, RoundTripsMixedRunsAndLiterals) {
  Bytes data;
  const std::pair<uint8_t, size_t> pieces[] = {{0, 5}, {0xAA, 300}, {0, 4}, {0x11, 70000}, {0, 3}, {0xAA, 8}};
  uint32_t seed = 1;
  for (auto [value, run] : pieces) {
    Bytes lits = RandomBytes(50 + 40 * seed, seed, 256);
    data.insert(data.end(), lits.begin(), lits.end());
    data.insert(data.end(), run, value);
    ++seed;
  }
  data.insert(data.end(), 5000, 0x33);  // the tail: a run after the last literals
  const Bytes commands = RleCommandStreamFor(data);
  ArrayResult r = DecodeRle(Concat({Bytes{0}, commands}), data.size());
  ASSERT_GE(r.used, 0);
  EXPECT_EQ(r.out, data);

  // The same stream with its front given as a nested array, stored and
  // run-length coded.
  for (size_t split : {size_t(1), size_t(100), commands.size()}) {
    SCOPED_TRACE(split);
    const Bytes head(commands.begin(), commands.begin() + split), tail(commands.begin() + split, commands.end());
    EXPECT_EQ(DecodeRle(Concat({StoredArray(head), tail}), data.size()).out, data);
  }

  // A nested array may itself be coded: here a run-length fill covering the
  // literal bytes at the front of the command stream.
  const Bytes lits(192, 0x5A);
  const Bytes stream = RleWriter().LongLiterals(lits).Short(3, {}).CommandStream();
  const Bytes nested = Concat({CodedArray(kArrayRle, lits.size(), {0x5A}), Bytes(stream.begin() + 192, stream.end())});
  EXPECT_EQ(DecodeRle(nested, 195).out, Concat({lits, Bytes(3, 0)}));
}

TEST(RleArray, RejectsStreamsThatDoNotMeetExactly) {
  struct Case {
    const char* name;
    Bytes payload;
    size_t out_size;
  } cases[] = {
      {"empty payload", {}, 4},
      {"set fill with no literal left", RleWriter().Short(3, {}).Raw({0x01}).Payload(), 3},
      {"literal wanted with none left", {0x00, 0x0E}, 1},
      {"two-byte command with one byte left", {0x00, 0x20}, 64},
      {"more literals than are left", RleWriter().Raw({0x3C}, {1, 2}).Payload(), 6},  // wants 3 literals
      {"output overflows", RleWriter().Short(15, {}).Payload(), 14},
      {"output not full", RleWriter().Short(15, {}).Payload(), 16},
      {"nested array empty", Concat({StoredArray({}, HeaderForm::kShort), Bytes{0x3F}}), 3},
      {"nested array invalid", Concat({CodedArray(6, 4, {0}), Bytes{0x3F}}), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeRle(c.payload, c.out_size).used, -1);
  }
}

TEST(RleArray, NestedCommandStreamMustFitInScratch) {
  const Bytes commands = RleWriter().Medium(10, Seq(40)).Short(3, {}).CommandStream();
  const Bytes payload = Concat(
      {StoredArray(Bytes(commands.begin(), commands.begin() + 30)), Bytes(commands.begin() + 30, commands.end())});
  const size_t out_size = 53;
  EXPECT_EQ(DecodeRle(payload, out_size, commands.size()).used, int32_t(payload.size() + 5));
  EXPECT_EQ(DecodeRle(payload, out_size, commands.size() - 1).used, -1);
  EXPECT_EQ(DecodeRle(payload, out_size, 29).used, -1);  // not even the nested array fits
}

// ---------------------------------------------------------------------------
// Split arrays.

TEST(SplitArray, SubArraysFillTheOutputExactly) {
  const Bytes a = Seq(10), b = Seq(20, 50), c = Bytes(300, 0x77);
  const std::vector<Bytes> subs = {StoredArray(a), StoredArray(b), CodedArray(kArrayRle, c.size(), {0x77})};
  const Bytes want = Concat({a, b, c});
  ArrayResult r = DecodeArray(CodedArray(kArraySplit, want.size(), SplitPayload(subs)), want.size(), false);
  ASSERT_GE(r.used, 0);
  EXPECT_EQ(r.out, want);
  EXPECT_FALSE(r.points_into_source);  // stored sub-arrays are copied into place

  // Two sub-arrays, the least that is valid.
  const Bytes two = SplitPayload({StoredArray(a), CodedArray(kArrayRle, c.size(), {0x77})});
  EXPECT_EQ(DecodeArray(CodedArray(kArraySplit, 310, two), 310).out, Concat({a, c}));
}

TEST(SplitArray, RejectsBadCountsAndSizes) {
  // 10 stored bytes and a run-length fill of 300: 310 bytes from 17, so that
  // each case fails for its own reason and not for a payload too long.
  const Bytes a = StoredArray(Seq(10)), b = CodedArray(kArrayRle, 300, {0x77});
  struct Case {
    const char* name;
    Bytes payload;
    size_t out_size;
  } cases[] = {
      {"k = 1", Concat({Bytes{1}, a, b}), 310},
      {"k = 0", Concat({Bytes{0}, a, b}), 310},
      {"sub-arrays short of the output", SplitPayload({a, b}), 311},
      {"sub-arrays beyond the output", SplitPayload({a, b}), 309},
      {"payload longer than the sub-arrays", Concat({SplitPayload({a, b}), Bytes{0}}), 310},
      {"fewer sub-arrays than k", Concat({Bytes{3}, a, b}), 310},
  };
  const Bytes valid = CodedArray(kArraySplit, 310, SplitPayload({a, b}));
  ASSERT_EQ(DecodeArray(valid, 310).used, int32_t(valid.size()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeArray(CodedArray(kArraySplit, c.out_size, c.payload, HeaderForm::kLong), c.out_size).used, -1);
  }
}

// Split arrays nested `levels` deep around a run-length fill: each level is
// the previous array and an empty stored array. Built as the headers of all
// levels, the fill, then the empty arrays, so that deep nests are cheap.
Bytes NestedSplits(int levels, size_t size) {
  const Bytes fill = CodedArray(kArrayRle, size, {0x41}, HeaderForm::kLong);
  const Bytes empty = StoredArray({});
  std::vector<size_t> payload(size_t(levels) + 1);  // payload size of each level, innermost first
  size_t inner = fill.size();
  for (int i = 1; i <= levels; ++i) {
    payload[size_t(i)] = 1 + inner + empty.size();
    inner = 5 + payload[size_t(i)];
  }
  Bytes a;
  for (int i = levels; i >= 1; --i) {
    // The long coded header: type, decoded size - 1 and payload size.
    const uint64_t v = (uint64_t(kArraySplit) << 36) | (uint64_t(size - 1) << 18) | payload[size_t(i)];
    for (int shift = 32; shift >= 0; shift -= 8) a.push_back(uint8_t(v >> shift));
    a.push_back(2);
  }
  a.insert(a.end(), fill.begin(), fill.end());
  for (int i = 0; i < levels; ++i) a.insert(a.end(), empty.begin(), empty.end());
  return a;
}

TEST(SplitArray, NestingIsBoundedSoThatTheStackIsToo) {
  // 32 levels of arrays inside the outermost one decode; one more fails, and
  // so does a hostile stream thousands of levels deep, without recursing
  // that far.
  EXPECT_EQ(DecodeArray(NestedSplits(32, 1000), 1000).out, Bytes(1000, 0x41));
  EXPECT_EQ(DecodeArray(NestedSplits(33, 1000), 1000).used, -1);
  EXPECT_EQ(DecodeArray(NestedSplits(20000, 0x40000), 0x40000).used, -1);
}

}  // namespace
}  // namespace tess_test
