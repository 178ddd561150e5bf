// The Huffman encoder: limited code lengths, the table forms, the stream
// layouts and the give-up checks. Its payloads are compared byte for byte
// with the independent test-side writer, which builds them from the same
// code lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <queue>

#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/huffman_code_lengths.h"
#include "codec/encode/entropy/huffman_encoder.h"
#include "codec/encode/entropy/sort_by_count.h"
#include "support/array_decode.h"
#include "support/array_writer.h"
#include "unit/entropy_sources.h"

namespace tess_test {
namespace {

tess::ByteHistogram HistogramOf(const Bytes& b) {
  tess::ByteHistogram h;
  tess::CountBytes(b.data(), b.size(), &h);
  return h;
}

uint32_t Total(const tess::ByteHistogram& h) { return std::accumulate(std::begin(h.count), std::end(h.count), 0u); }

uint64_t CodedBits(const tess::ByteHistogram& h, const tess::HuffmanCodeLengths& hl) {
  uint64_t bits = 0;
  for (int s = 0; s < 256; s++) bits += uint64_t(h.count[s]) * hl.lengths[s];
  return bits;
}

// Histograms whose unlimited Huffman code is longer than 11 bits, and a few
// ordinary ones; some with totals above 0xFFFF so that they are scaled.
std::vector<std::pair<std::string, tess::ByteHistogram>> TestHistograms() {
  std::vector<std::pair<std::string, tess::ByteHistogram>> out;
  auto add = [&](std::string name, auto&& fill) {
    tess::ByteHistogram h{};
    fill(h.count);
    out.push_back({std::move(name), h});
  };
  for (int n : {13, 14, 20, 24}) {
    add("fibonacci " + std::to_string(n), [n](uint32_t* c) {
      uint32_t a = 1, b = 1;
      for (int s = 0; s < n; s++, b = a + b, a = b - a) c[s * 10] = a;
    });
  }
  add("fibonacci 24 times 7", [](uint32_t* c) {
    uint32_t a = 1, b = 1;
    for (int s = 0; s < 24; s++, b = a + b, a = b - a) c[255 - s] = 7 * a;
  });
  add("powers of two", [](uint32_t* c) {
    for (int s = 0; s < 18; s++) c[s] = 1u << s;
  });
  add("one huge and 255 ones", [](uint32_t* c) {
    std::fill(c, c + 256, 1u);
    c[100] = 0x3FF00;
  });
  add("two symbols far apart", [](uint32_t* c) {
    c[0] = 1;
    c[255] = 0x20000;
  });
  add("all 256 equal, scaled", [](uint32_t* c) { std::fill(c, c + 256, 300u); });
  add("cubic ramp", [](uint32_t* c) {
    for (uint32_t s = 0; s < 256; s++) c[s] = 1 + s * s * s / 4096;
  });
  add("text", [](uint32_t* c) {
    tess::ByteHistogram h = HistogramOf(TextLike(30000, 1));
    std::copy(std::begin(h.count), std::end(h.count), c);
  });
  return out;
}

TEST(HuffmanLengths, CompleteCodesOfAtMost11Bits) {
  for (const auto& [name, h] : TestHistograms()) {
    for (bool optimal : {false, true}) {
      SCOPED_TRACE(name + (optimal ? " package-merge" : " repair"));
      tess::HuffmanCodeLengths hl;
      tess::BuildHuffmanLengths(&hl, h, Total(h), 11, optimal);
      uint32_t kraft = 0, used = 0, per_length[16] = {};
      for (int s = 0; s < 256; s++) {
        ASSERT_EQ(h.count[s] != 0, hl.lengths[s] != 0) << "symbol " << s;
        ASSERT_LE(hl.lengths[s], 11);
        if (!hl.lengths[s]) continue;
        kraft += 2048u >> hl.lengths[s];
        used++;
        per_length[hl.lengths[s]]++;
      }
      EXPECT_EQ(kraft, 2048u);
      EXPECT_EQ(hl.num_syms, used);
      EXPECT_TRUE(std::equal(per_length, per_length + 16, hl.len_count));
      uint32_t lo = 16, hi = 0;
      for (int l = 1; l < 16; l++)
        if (per_length[l]) lo = std::min<uint32_t>(lo, l), hi = std::max<uint32_t>(hi, l);
      EXPECT_EQ(hl.min_code_len, lo);
      EXPECT_EQ(hl.max_code_len_, hi);
    }
  }
}

// The coded size of an unlimited Huffman code: the sum of the weights of
// all merged nodes.
uint64_t UnlimitedHuffmanBits(const tess::ByteHistogram& h) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
  for (uint32_t c : h.count)
    if (c) q.push(c);
  uint64_t bits = 0;
  while (q.size() > 1) {
    const uint64_t a = q.top();
    q.pop();
    const uint64_t b = q.top();
    q.pop();
    bits += a + b;
    q.push(a + b);
  }
  return bits;
}

// Package-merge finds the cheapest code under the limit: never dearer than
// the repair, never cheaper than the code without a limit, and equal to it
// when that code fits.
TEST(HuffmanLengths, PackageMergeIsOptimalUnderTheLimit) {
  for (const auto& [name, h] : TestHistograms()) {
    if (Total(h) > 0xFFFF) continue;  // the scaled counts are not the ones priced here
    SCOPED_TRACE(name);
    tess::HuffmanCodeLengths optimal, repaired;
    tess::BuildHuffmanLengths(&optimal, h, Total(h), 11, true);
    tess::BuildHuffmanLengths(&repaired, h, Total(h), 11, false);
    EXPECT_LE(UnlimitedHuffmanBits(h), CodedBits(h, optimal));
    EXPECT_LE(CodedBits(h, optimal), CodedBits(h, repaired));
    if (name == "text") {
      EXPECT_EQ(UnlimitedHuffmanBits(h), CodedBits(h, optimal));
    }
  }
}

// The same cost as the test-side package-merge, on data whose unlimited
// code is far longer than 11 bits.
TEST(HuffmanLengths, PackageMergeMatchesTheTestSideCode) {
  for (int symbols : {13, 18, 22}) {
    SCOPED_TRACE(symbols);
    const Bytes data = FibonacciBytes(symbols, 3);
    const tess::ByteHistogram h = HistogramOf(data);
    tess::HuffmanCodeLengths optimal;
    tess::BuildHuffmanLengths(&optimal, h, uint32_t(data.size()), 11, true);
    const CodeLengths reference = HuffmanLengthsFor(data, 11);
    uint64_t reference_bits = 0;
    for (int s = 0; s < 256; s++) reference_bits += uint64_t(h.count[s]) * reference[s];
    EXPECT_EQ(CodedBits(h, optimal), reference_bits);
  }
}

// Equal counts keep ascending symbol order on both sort paths, so the two
// paths give the same list.
TEST(HuffmanLengths, QuicksortAndRadixSortAgree) {
  uint32_t x = 99;
  for (int trial = 0; trial < 200; trial++) {
    const int32_t n = 1 + int32_t(NextRandom(x) % 32);
    std::vector<uint32_t> a(size_t(n) + 1), b, tmp(size_t(n) + 1);
    const uint32_t range = trial % 2 ? 4 : 70000;  // many ties, or counts with differing high bytes
    uint32_t sym = 0;
    for (auto& e : a) e = ((1 + NextRandom(x) % range) & 0xFFFF) << 16 | sym++;
    a.resize(size_t(n));
    b = a;
    tess::QuicksortEntries(a.data(), n);
    tess::RadixSortByCount(b.data(), n, tmp.data());
    ASSERT_EQ(a, b);
    ASSERT_TRUE(std::is_sorted(a.begin(), a.end()));
  }
}

struct HuffmanResult {
  int32_t len = -1;
  int32_t type = 0;
  float cost = 0.0f;
  Bytes payload;
};

HuffmanResult EncodeHuffman(const Bytes& src, uint32_t flags, float speed_tradeoff, int32_t level,
                            float bar = tess::kNoResultCost, size_t capacity = 0) {
  if (capacity == 0) capacity = src.size() + 64;
  std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity]);
  std::fill_n(dst.get(), capacity, 0xEE);
  HuffmanResult r;
  r.cost = bar;
  r.len = tess::EncodeHuffmanArray(dst.get(), dst.get() + capacity, src.data(), int32_t(src.size()), HistogramOf(src),
                                   speed_tradeoff, &r.cost, &r.type, flags, level);
  r.payload.assign(dst.get(), dst.get() + (r.len > 0 ? r.len : int32_t(capacity)));
  return r;
}

TEST(HuffmanEncoder, TwoSymbolArrayUsesTheSparseList) {
  // 99 'a' and one 'b' at the end: two codes of length 1. Table: 0 0, 8 bits
  // of 2, 3 bits of width 0, 'a', 'b'. Streams: 'b' is the 34th code of
  // stream 1 (bit 33); streams 2 and 3 hold 33 zero bits each.
  Bytes src(100, 'a');
  src[99] = 'b';
  HuffmanResult r = EncodeHuffman(src, 0xCD, 0.0f, 4);
  EXPECT_EQ(r.type, 2);
  EXPECT_EQ(r.payload, (Bytes{0x00, 0x83, 0x0B, 0x10, 5, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.cost, 5.0f + 21.0f);
}

// The whole payload, table and streams, equals what the test-side writer
// makes from the encoder's own code lengths, in the table form and stream
// layout the encoder should have chosen.
TEST(HuffmanEncoder, PayloadMatchesTheIndependentWriter) {
  Bytes quick(33);  // 32 symbols once and one twice: the small sort
  std::iota(quick.begin(), quick.end() - 1, uint8_t(40));
  quick.back() = 41;
  Bytes radix(33);  // 33 distinct symbols: the radix sort
  std::iota(radix.begin(), radix.end(), uint8_t(100));
  const std::pair<const char*, Bytes> sources[] = {
      {"two symbols", TwoSymbols(3000, 700, 0, 255)},
      {"four symbols", RandomBytes(5001, 1, 4)},
      {"five symbols", RandomBytes(5001, 2, 5)},
      {"text, odd length", TextLike(20001, 3)},
      {"binary", BinaryRecords(30000, 4)},
      {"random", RandomBytes(4000, 5)},
      {"fibonacci", FibonacciBytes(22, 6)},
      {"small sort", quick},
      {"radix sort", radix},
      {"0x20000 text", TextLike(0x20000, 7)},
  };
  const uint32_t flag_sets[] = {0x00, 0x40, 0x01, 0x41};
  for (const auto& [name, src] : sources) {
    for (uint32_t flags : flag_sets) {
      for (int32_t level : {4, 6}) {
        SCOPED_TRACE(std::string(name) + " flags " + std::to_string(flags) + " level " + std::to_string(level));
        HuffmanResult r = EncodeHuffman(src, flags, 0.05f, level, tess::kNoResultCost, 2 * src.size() + 64);
        ASSERT_GT(r.len, 0);
        tess::HuffmanCodeLengths hl;
        const tess::ByteHistogram h = HistogramOf(src);
        tess::BuildHuffmanLengths(&hl, h, uint32_t(src.size()), 11, level >= 6);
        CodeLengths lengths;
        std::copy(std::begin(hl.lengths), std::end(hl.lengths), lengths.begin());
        const LengthForm form = hl.num_syms <= 4 ? LengthForm::kA : (flags & 0x40) ? LengthForm::kC : LengthForm::kB;
        // The six-stream form needs the flag and pays off on long arrays.
        const bool six = (flags & 0x01) && src.size() > 2000;
        EXPECT_EQ(r.type, six ? 4 : 2);
        EXPECT_EQ(r.payload, HuffmanPayload(src, lengths, form, six ? 2 : 1));
      }
    }
  }
}

// Stream 1 carries its size in 16 bits. A long three-stream array whose
// first stream would pass 0xFFFF bytes is not written; the six-stream form
// of the same array fits, and the array encoder falls back to storing it.
TEST(HuffmanEncoder, FirstStreamOver0xFFFFBytesIsNotWritten) {
  const Bytes src = RandomBytes(0x3FFFF, 10, 100);  // about 6.6 bits a byte: stream 1 near 72 KB
  HuffmanResult three = EncodeHuffman(src, 0x00, 0.05f, 4);
  EXPECT_EQ(three.len, -1);
  HuffmanResult six = EncodeHuffman(src, 0x01, 0.05f, 4);
  ASSERT_GT(six.len, 0);
  EXPECT_EQ(six.type, 4);
  ArrayResult r = DecodeArray(CodedArray(kArrayHuffman6, src.size(), six.payload, HeaderForm::kLong), src.size());
  EXPECT_EQ(r.out, src);

  std::unique_ptr<uint8_t[]> dst(new uint8_t[src.size() + 5]);
  float cost = tess::kNoResultCost;
  const int32_t len = tess::EncodeByteArray(dst.get(), dst.get() + src.size() + 5, src.data(), int32_t(src.size()),
                                            0x4C, 0.05f, 4, &cost, nullptr);
  EXPECT_EQ(len, int32_t(src.size()) + 3);
}

TEST(HuffmanEncoder, TableFormPrefix) {
  struct Case {
    int symbols;
    uint32_t flags;
    uint8_t top_bits;  // the first two table bits
  } cases[] = {{5, 0x40, 0b10}, {4, 0x40, 0b00}, {5, 0x00, 0b01}, {2, 0x00, 0b00}, {256, 0x40, 0b10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbols);
    HuffmanResult r = EncodeHuffman(RandomBytes(3000, 8, c.symbols), c.flags, 0.05f, 4);
    ASSERT_GT(r.len, 0);
    EXPECT_EQ(r.payload[0] >> 6, c.top_bits);
  }
}

TEST(HuffmanEncoder, GivesUpWithoutWriting) {
  const Bytes src = TextLike(5000, 9);
  HuffmanResult ok = EncodeHuffman(src, 0x41, 0.05f, 4);
  ASSERT_GT(ok.len, 0);
  const Bytes untouched(src.size() + 64, 0xEE);

  // A bar equal to the cost is not beaten.
  HuffmanResult r = EncodeHuffman(src, 0x41, 0.05f, 4, ok.cost);
  EXPECT_EQ(r.len, -1);
  EXPECT_EQ(r.payload, untouched);
  // Room for the payload alone is too little: the check keeps 8 bytes of
  // slack behind the estimate.
  r = EncodeHuffman(src, 0x41, 0.05f, 4, tess::kNoResultCost, size_t(ok.len));
  EXPECT_EQ(r.len, -1);
  EXPECT_EQ(r.payload, Bytes(size_t(ok.len), 0xEE));
}

// Pricing without writing (what the method choice does) must give exactly
// the length, cost and failures of writing at once, write nothing, and the
// later write must give the same bytes. Its bar price tells which lower
// bars it still beats.
TEST(HuffmanEncoder, PlanPricesExactlyWhatIsWritten) {
  const std::pair<const char*, Bytes> sources[] = {
      {"two symbols, 3k + 1", TwoSymbols(3000, 701, 7, 9)},
      {"five symbols, 3k + 2", RandomBytes(5003, 2, 5)},
      {"text", TextLike(20001, 3)},
      {"binary", BinaryRecords(30000, 4)},
      {"fibonacci", FibonacciBytes(22, 6)},
      {"stream 1 over 0xFFFF bytes", RandomBytes(0x3FFFF, 10, 100)},
  };
  for (const auto& [name, src] : sources) {
    for (uint32_t flags : {0x00u, 0x01u, 0x41u}) {
      for (int32_t level : {4, 6}) {
        SCOPED_TRACE(std::string(name) + " flags " + std::to_string(flags) + " level " + std::to_string(level));
        const HuffmanResult direct = EncodeHuffman(src, flags, 0.05f, level, tess::kNoResultCost, src.size() + 64);
        const size_t capacity = src.size() + 64;
        std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity]);
        std::fill_n(dst.get(), capacity, 0xEE);
        tess::HuffmanPlan plan;
        float cost = tess::kNoResultCost;
        int32_t type = 0;
        const int32_t len = tess::PlanHuffmanArray(dst.get(), dst.get() + capacity, src.data(), int32_t(src.size()),
                                                   HistogramOf(src), 0.05f, &cost, &type, flags, level, &plan);
        ASSERT_EQ(len, direct.len);
        EXPECT_EQ(Bytes(dst.get(), dst.get() + capacity), Bytes(capacity, 0xEE));
        if (len < 0) continue;
        EXPECT_EQ(cost, direct.cost);
        EXPECT_EQ(type, direct.type);
        ASSERT_EQ(tess::WriteHuffmanArray(&plan, dst.get(), dst.get() + capacity, src.data(), int32_t(src.size())),
                  len);
        EXPECT_EQ(Bytes(dst.get(), dst.get() + len), direct.payload);

        // The bar price itself is not beaten; the next float above it is.
        const float at = plan.bar_cost, above = std::nextafter(plan.bar_cost, tess::kNoResultCost);
        EXPECT_EQ(EncodeHuffman(src, flags, 0.05f, level, at, capacity).len, -1);
        EXPECT_EQ(EncodeHuffman(src, flags, 0.05f, level, above, capacity).len, len);
      }
    }
  }
}

}  // namespace
}  // namespace tess_test
