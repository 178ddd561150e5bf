// Damaged arrays of every form: whatever the bytes say, decoding stays inside
// the source, the output capacity and the scratch (the helpers put each in a
// block of exactly its size, so the sanitizer build sees a one-byte
// overrun), and an array that still decodes reports a size within bounds.
#include <gtest/gtest.h>

#include "support/array_decode.h"
#include "support/array_writer.h"

namespace tess_test {
namespace {

struct Sample {
  const char* name;
  Bytes array;
  size_t size;
};

std::vector<Sample> Samples() {
  const Bytes text = TextLike(3000, 5);
  const Bytes long_text = TextLike(20000, 8);  // decoded two codes per lookup
  const Bytes small = RandomBytes(600, 6, 7);
  Bytes runs = RandomBytes(2000, 7, 3);
  for (size_t i = 500; i < 1500; ++i) runs[i] = 0;
  const Bytes commands = RleCommandStreamFor(runs);
  MultiArrayPlan plan;
  plan.source_count = 2;
  plan.outputs = {Bytes(text.begin(), text.begin() + 1600)};
  plan.intervals = {{{1, 300}, {2, 700}, {1, 600}}};
  plan.encode = [](const Bytes& b) {
    return b.size() < 64 ? StoredArray(b) : CodedArray(kArrayHuffman3, b.size(), HuffmanPayload(b, LengthForm::kC, 1));
  };
  return {
      {"huffman A, 3 streams", CodedArray(kArrayHuffman3, text.size(), HuffmanPayload(text, LengthForm::kA, 1)),
       text.size()},
      {"huffman B, 6 streams", CodedArray(kArrayHuffman6, text.size(), HuffmanPayload(text, LengthForm::kB, 2)),
       text.size()},
      {"huffman C, 3 streams", CodedArray(kArrayHuffman3, text.size(), HuffmanPayload(text, LengthForm::kC, 1)),
       text.size()},
      {"huffman C, 3 streams, long",
       CodedArray(kArrayHuffman3, long_text.size(), HuffmanPayload(long_text, LengthForm::kC, 1)), long_text.size()},
      {"huffman C, 6 streams, long",
       CodedArray(kArrayHuffman6, long_text.size(), HuffmanPayload(long_text, LengthForm::kC, 2)), long_text.size()},
      {"tANS sparse",
       CodedArray(kArrayTans, small.size(), TansPayload(small, TansWeightsFor(small, 9), 9, WeightForm::kSparse)),
       small.size()},
      {"tANS runs",
       CodedArray(kArrayTans, text.size(), TansPayload(text, TansWeightsFor(text, 11), 11, WeightForm::kRuns)),
       text.size()},
      {"run-length, nested",
       CodedArray(kArrayRle, runs.size(),
                  Concat({StoredArray(Bytes(commands.begin(), commands.begin() + 50)),
                          Bytes(commands.begin() + 50, commands.end())})),
       runs.size()},
      {"multi-array", CodedArray(kArraySplit, 1600, MultiArrayPayload(plan)), 1600},
  };
}

TEST(ArrayCorruption, DamagedArraysStayInBounds) {
  uint32_t x = 12345;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(DecodeArray(s.array, s.size).out.size(), s.size);
    for (int round = 0; round < 300; ++round) {
      Bytes damaged = s.array;
      const int flips = 1 + int(next() % 4);
      for (int f = 0; f < flips; ++f) {
        // Mostly the header and the first bytes, where the sizes are.
        const size_t at = (next() & 1) ? next() % std::min<size_t>(damaged.size(), 24) : next() % damaged.size();
        damaged[at] ^= uint8_t(1 + next() % 255);
      }
      const size_t scratch = (round % 3 == 0) ? 0x2000 : kFullScratch;
      ArrayResult r = DecodeArray(damaged, s.size, true, scratch);
      if (r.used >= 0) {
        EXPECT_LE(size_t(r.used), damaged.size());
        EXPECT_LE(r.out.size(), s.size);
      }
      r = DecodeArrayIntoScratch(damaged, s.size, s.size + 0x1000 * (round % 4));
      if (r.used >= 0) {
        EXPECT_LE(size_t(r.used), damaged.size());
      }
    }
    // Every truncation fails cleanly.
    for (size_t n = 0; n < s.array.size(); n += 1 + n / 16)
      EXPECT_EQ(DecodeArray(Bytes(s.array.begin(), s.array.begin() + n), s.size).used, -1);
  }
}

}  // namespace
}  // namespace tess_test
