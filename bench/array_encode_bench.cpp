// Encode throughput of the byte-array methods on literal-like data: text
// bytes shuffled, so that the histogram of words remains but the runs and
// repeats that an LZ parse would have taken out are gone; and literals whose
// statistics change every few KiB (shuffled text and shuffled binary records
// in turn), where the split and interval forms pay. Reports MB/s of input
// and, as counters, the encoded size and its ratio to the input. The
// method-choice rows run the codecs' flag sets against Huffman only (0xC1)
// at the same speed tradeoff.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/byte_histogram.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/huffman_encoder.h"
#include "codec/encode/entropy/interval_arrays.h"
#include "codec/encode/entropy/multi_array_encoder.h"
#include "codec/encode/entropy/rle_encoder.h"
#include "codec/encode/entropy/tans_encoder.h"
#include "support/array_decode.h"
#include "unit/entropy_sources.h"

namespace {

using tess_test::Bytes;

// Shuffles the text bytes in place with a Fisher–Yates pass driven by a xorshift32 generator, so
// the byte histogram stays exactly that of the text while word order and repeats are scattered;
// fixed seeds make every run see the same input.
Bytes LiteralLike(size_t n) {
  Bytes b = tess_test::TextLike(n, 17);
  uint32_t x = 12345;
  // Each step swaps the last unshuffled byte, at i - 1, with one picked from [0, i - 1] by x % i;
  // the nonzero seed keeps xorshift from ever reaching the all-zero state.
  for (size_t i = b.size(); i > 1; i--) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    std::swap(b[i - 1], b[x % i]);
  }
  return b;
}

// Literals with runs: every 50 bytes a run of 4-40 equal bytes.
Bytes LiteralsWithRuns(size_t n) {
  Bytes b = LiteralLike(n);
  // Runs start every 50 bytes and their length is 4 + i % 37, from 4 to 40 (i = 0 gives 4, i = 50
  // gives 17, i = 100 gives 30); the i + 40 < n test keeps even a 40-byte run inside the buffer.
  for (size_t i = 0; i + 40 < n; i += 50) std::fill_n(b.begin() + i, 4 + i % 37, b[i]);
  return b;
}

// Shuffled text and shuffled binary records in turn, 4 KiB each.
Bytes ChangingLiterals(size_t n) {
  Bytes text = LiteralLike(n), records = tess_test::BinaryRecords(n, 5);
  uint32_t x = 777;
  // Same shuffle as LiteralLike with a different seed, so the records lose their fixed layout but
  // keep their byte statistics.
  for (size_t i = records.size(); i > 1; i--) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    std::swap(records[i - 1], records[x % i]);
  }
  Bytes b(n);
  // Alternates source every 0x1000 bytes: 0 to 4095 come from text, 4096 to 8191 from records, and
  // so on; a 0x4000 input has two segments of each.
  for (size_t i = 0; i < n; i++) b[i] = (i / 0x1000) % 2 ? records[i] : text[i];
  return b;
}

constexpr float kSpeedTradeoff = 0.05f;  // the bundle writer's order of magnitude
constexpr float kHighSpeedTradeoff = 0.01f;  // Falcon's, with the highest flags

// Picks the encoder call in BM_Encode; the last four pair the codecs' flag sets with Huffman only
// at equal tradeoff, 0xC1 against 0xDF at kSpeedTradeoff and 0xC1 against 0xFF at
// kHighSpeedTradeoff.
enum Method {
  kAuto,
  kHuffman3,
  kHuffman6,
  kHuffmanOptimal,
  kRle,
  kRleCodedLiterals,
  kTans,
  kSplit,
  kInterval,
  kHuffmanOnlyC1,
  kFlagsDF,
  kHuffmanOnlyC1Low,
  kFlagsFF,
};

// The histogram is counted once, outside the timed loop, and handed only to the Huffman, tANS and
// split calls; len keeps the last pass's result for the counters.
void BM_Encode(benchmark::State& state, Method method, const Bytes& (*source)(size_t)) {
  const Bytes& src = source(size_t(state.range(0)));
  const int32_t n = int32_t(src.size());
  std::vector<uint8_t> dst(src.size() * 2 + 1024);
  tess::ByteHistogram histogram;
  tess::CountBytes(src.data(), src.size(), &histogram);
  int32_t len = 0;
  for (auto _ : state) {
    // Reset on every pass so that no pass sees the cost left by the one before.
    float cost = tess::kNoResultCost;
    int32_t type = 0;
    uint8_t* out = dst.data();
    uint8_t* out_end = dst.data() + dst.size();
    switch (method) {
      case kAuto:
        len = tess::EncodeByteArray(out, out_end, src.data(), n, 0xCD, kSpeedTradeoff, 4, &cost, nullptr);
        break;
      case kHuffman3:
        len = tess::EncodeHuffmanArray(out, out_end, src.data(), n, histogram, kSpeedTradeoff, &cost, &type, 0x40, 4);
        break;
      case kHuffman6:
        len = tess::EncodeHuffmanArray(out, out_end, src.data(), n, histogram, kSpeedTradeoff, &cost, &type, 0x41, 4);
        break;
      case kHuffmanOptimal:
        // Differs from kHuffman6 only in its last argument, 6 instead of 4.
        len = tess::EncodeHuffmanArray(out, out_end, src.data(), n, histogram, kSpeedTradeoff, &cost, &type, 0x41, 6);
        break;
      case kRle:
        len = tess::EncodeRleArray(out, out_end, src.data(), n, kSpeedTradeoff, &cost, 0x04, 4);
        break;
      case kRleCodedLiterals:
        // Differs from kRle only in the 0x08 bit of its flags.
        len = tess::EncodeRleArray(out, out_end, src.data(), n, kSpeedTradeoff, &cost, 0x0C, 4);
        break;
      case kTans:
        len = tess::EncodeTansArray(out, out_end, src.data(), n, histogram, kSpeedTradeoff, &cost);
        break;
      case kSplit:
        len = tess::EncodeMultiArray(out, out_end, src.data(), n, histogram, 7, 0x12, kHighSpeedTradeoff,
                                     tess::kNoResultCost, &cost);
        break;
      case kInterval: {
        const uint8_t* arrays[1] = {src.data()};
        // Takes a list of arrays and their lengths; here it is one array, with &n as its
        // one-element length list.
        len = tess::EncodeIntervalArrays(out, out_end, arrays, &n, 1, 0xFF, kHighSpeedTradeoff, &cost, 7);
        break;
      }
      case kHuffmanOnlyC1:
        len = tess::EncodeByteArray(out, out_end, src.data(), n, 0xC1, kSpeedTradeoff, 5, &cost, nullptr);
        break;
      case kFlagsDF:
        len = tess::EncodeByteArray(out, out_end, src.data(), n, 0xDF, kSpeedTradeoff, 5, &cost, nullptr);
        break;
      case kHuffmanOnlyC1Low:
        len = tess::EncodeByteArray(out, out_end, src.data(), n, 0xC1, kHighSpeedTradeoff, 7, &cost, nullptr);
        break;
      case kFlagsFF:
        len = tess::EncodeByteArray(out, out_end, src.data(), n, 0xFF, kHighSpeedTradeoff, 7, &cost, nullptr);
        break;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  // Counts input bytes, so the reported MB/s is of input, not of encoded output.
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
  state.counters["out_bytes"] = double(len);
  state.counters["ratio"] = double(len) / double(n);
}

// Both sizes are built on the first call and reused; any n other than 0x4000 gets the 0x20000
// input.
const Bytes& Literals(size_t n) {
  static Bytes small = LiteralLike(0x4000), large = LiteralLike(0x20000);
  return n == 0x4000 ? small : large;
}
const Bytes& Changing(size_t n) {
  static Bytes small = ChangingLiterals(0x4000), large = ChangingLiterals(0x20000);
  return n == 0x4000 ? small : large;
}
const Bytes& Runs(size_t n) {
  static Bytes small = LiteralsWithRuns(0x4000), large = LiteralsWithRuns(0x20000);
  return n == 0x4000 ? small : large;
}

// Registers each case at 16 KiB and 128 KiB, the two sizes the sources build; the size reaches
// BM_Encode as state.range(0).
#define TESS_ARRAY_BENCH(name, method, source) \
  BENCHMARK_CAPTURE(BM_Encode, name, method, source)->Arg(0x4000)->Arg(0x20000)

TESS_ARRAY_BENCH(auto_literals, kAuto, Literals);
TESS_ARRAY_BENCH(huffman3_literals, kHuffman3, Literals);
TESS_ARRAY_BENCH(huffman6_literals, kHuffman6, Literals);
TESS_ARRAY_BENCH(huffman_optimal_literals, kHuffmanOptimal, Literals);
TESS_ARRAY_BENCH(rle_literals, kRle, Literals);
TESS_ARRAY_BENCH(rle_coded_literals, kRleCodedLiterals, Literals);
// Inputs with runs, where the automatic choice can be set against both RLE forms.
TESS_ARRAY_BENCH(auto_runs, kAuto, Runs);
TESS_ARRAY_BENCH(rle_runs, kRle, Runs);
TESS_ARRAY_BENCH(rle_coded_runs, kRleCodedLiterals, Runs);
TESS_ARRAY_BENCH(tans_literals, kTans, Literals);
TESS_ARRAY_BENCH(split_literals, kSplit, Literals);
TESS_ARRAY_BENCH(interval_literals, kInterval, Literals);
// Method-choice rows on stationary literals; the same four rows follow on changing literals.
TESS_ARRAY_BENCH(c1_literals, kHuffmanOnlyC1, Literals);
TESS_ARRAY_BENCH(df_literals, kFlagsDF, Literals);
TESS_ARRAY_BENCH(c1_low_tradeoff_literals, kHuffmanOnlyC1Low, Literals);
TESS_ARRAY_BENCH(ff_literals, kFlagsFF, Literals);
// Inputs whose statistics switch every 4 KiB, for the methods that can adapt within one array.
TESS_ARRAY_BENCH(tans_changing, kTans, Changing);
TESS_ARRAY_BENCH(split_changing, kSplit, Changing);
TESS_ARRAY_BENCH(interval_changing, kInterval, Changing);
TESS_ARRAY_BENCH(c1_changing, kHuffmanOnlyC1, Changing);
TESS_ARRAY_BENCH(df_changing, kFlagsDF, Changing);
TESS_ARRAY_BENCH(c1_low_tradeoff_changing, kHuffmanOnlyC1Low, Changing);
TESS_ARRAY_BENCH(ff_changing, kFlagsFF, Changing);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
