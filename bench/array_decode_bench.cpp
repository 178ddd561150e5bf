// Decode throughput of the entropy-coded byte arrays that carry literals:
// Huffman with three and six streams and tANS, in MB/s of output, next to a
// plain memcpy of the same size.
//
// Inputs are 128 KiB (one slice) of literal-like bytes: text, and the bytes
// of a typical binary (this program's own machine code, or a synthetic
// stand-in where it cannot be read).
//
// Each call is timed on its own. Besides the usual mean, "best_MBps" reports
// the fastest call: on a machine shared with other work it is the figure
// that shows what the loop itself can do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/decode/entropy/byte_array.h"
#include "support/array_decode.h"
#include "support/array_writer.h"

namespace tess_test {
namespace {

constexpr size_t kSize = 0x20000;
constexpr size_t kScratch = 0x6C000;

Bytes BinaryBytes() {
  Bytes b;
  if (FILE* f = std::fopen("/proc/self/exe", "rb")) {
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) all.insert(all.end(), buf, buf + n);
    std::fclose(f);
    if (all.size() >= 3 * kSize) b.assign(all.begin() + kSize, all.begin() + 2 * kSize);  // skip the headers
  }
  if (b.empty()) {
    // Opcode-like: many zeros and small values, some wide spread.
    b = RandomBytes(kSize, 77);
    for (size_t i = 0; i < b.size(); ++i)
      if (b[i] < 160) b[i] = uint8_t(b[i] % 5 == 0 ? 0 : b[i] % 48);
  }
  return b;
}

const Bytes& Input(int which) {
  static const Bytes text = TextLike(kSize, 1);
  static const Bytes binary = BinaryBytes();
  return which == 0 ? text : binary;
}

enum Method { kHuffman3, kHuffman6, kTans };

Bytes Encode(const Bytes& data, Method m) {
  switch (m) {
    case kHuffman3: return CodedArray(kArrayHuffman3, data.size(), HuffmanPayload(data, LengthForm::kC, 1));
    case kHuffman6: return CodedArray(kArrayHuffman6, data.size(), HuffmanPayload(data, LengthForm::kC, 2));
    case kTans:
      return CodedArray(kArrayTans, data.size(), TansPayload(data, TansWeightsFor(data, 11), 11, WeightForm::kRuns));
  }
  return {};
}

void BM_Decode(benchmark::State& state) {
  const Bytes& data = Input(int(state.range(0)));
  const Bytes array = Encode(data, Method(state.range(1)));
  std::unique_ptr<uint8_t[]> out(new uint8_t[data.size()]);
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[kScratch]);
  int32_t size = 0;
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    uint8_t* op = out.get();
    int32_t r = tess::DecodeByteArray(&op, array.data(), array.data() + array.size(), &size, int32_t(data.size()), true,
                                      scratch.get(), scratch.get() + kScratch);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(t);
    best = std::min(best, t);
  }
  state.counters["best_MBps"] = double(data.size()) / best / 1e6;
  if (std::memcmp(out.get(), data.data(), data.size()) != 0) state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(array.size()) / double(data.size());
}

void BM_Memcpy(benchmark::State& state) {
  const Bytes& data = Input(0);
  std::unique_ptr<uint8_t[]> out(new uint8_t[data.size()]);
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(out.get(), data.data(), data.size());
    benchmark::ClobberMemory();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(t);
    best = std::min(best, t);
  }
  state.counters["best_MBps"] = double(data.size()) / best / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void DecodeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"input", "method"});
  for (int input : {0, 1})
    for (int method : {kHuffman3, kHuffman6, kTans}) b->Args({input, method});
}

BENCHMARK(BM_Memcpy)->UseManualTime();
BENCHMARK(BM_Decode)->Apply(DecodeArgs)->UseManualTime();

}  // namespace
}  // namespace tess_test

BENCHMARK_MAIN();
