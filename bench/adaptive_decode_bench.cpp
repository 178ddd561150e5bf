// Decode throughput of the adaptive codecs (NibbleLZ, RansLZ) through
// Tess_Decompress, in bytes of output per second. Inputs are built once by
// the test-side writers from greedy parses of two synthetic data sets:
//   text     words drawn with a skewed distribution, punctuation and numbers
//   records  fixed-layout binary records with small counters and ids
// Each stream is checked against its data before it is timed. The counter
// "ratio" is compressed size / data size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/nibblelz_writer.h"
#include "support/ranslz_writer.h"
#include "tessary/codec.h"

namespace {

using tess_test::Bytes;

constexpr size_t kDataSize = 4 << 20;

Bytes TextData() {
  std::mt19937 rng(1);
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    const int len = 2 + int(rng() % 9);
    for (int j = 0; j < len; ++j) w.push_back(char('a' + (rng() % 26) * (rng() % 26) / 25));
    words.push_back(w);
  }
  Bytes out;
  while (out.size() < kDataSize) {
    // Skewed choice: small indices far more often.
    const double u = double(rng()) / 4294967296.0;
    const std::string& w = words[size_t(u * u * u * double(words.size()))];
    out.insert(out.end(), w.begin(), w.end());
    const uint32_t r = rng() % 20;
    if (r == 0) {
      std::string n = std::to_string(rng() % 100000);
      out.insert(out.end(), n.begin(), n.end());
    }
    out.push_back(r == 1 ? '.' : r == 2 ? ',' : r == 3 ? '\n' : ' ');
  }
  out.resize(kDataSize);
  return out;
}

Bytes RecordData() {
  std::mt19937 rng(2);
  Bytes out;
  uint32_t counter = 0;
  while (out.size() < kDataSize) {
    uint8_t rec[24] = {};
    counter += 1 + rng() % 3;
    std::memcpy(rec, &counter, 4);
    const uint32_t id = rng() % 300;
    std::memcpy(rec + 4, &id, 4);
    const uint16_t flags = uint16_t(rng() % 4 == 0 ? rng() : 0x0101);
    std::memcpy(rec + 8, &flags, 2);
    const float value = float(rng() % 1000) * 0.25f;
    std::memcpy(rec + 12, &value, 4);
    std::memcpy(rec + 16, "RECORD\0\0", 8);
    out.insert(out.end(), rec, rec + sizeof(rec));
  }
  out.resize(kDataSize);
  return out;
}

void Decode(benchmark::State& state, const Bytes& data, const Bytes& stream) {
  std::vector<uint8_t> dst(data.size());
  if (Tess_Decompress(stream.data(), int32_t(stream.size()), dst.data(), dst.size()) != int32_t(data.size()) ||
      std::memcmp(dst.data(), data.data(), data.size()) != 0) {
    state.SkipWithError("stream does not decode to its data");
    return;
  }
  for (auto _ : state) {
    int32_t r = Tess_Decompress(stream.data(), int32_t(stream.size()), dst.data(), dst.size());
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(stream.size()) / double(data.size());
}

struct Input {
  Bytes data, nibblelz, ranslz;
  explicit Input(Bytes d)
      : data(std::move(d)), nibblelz(tess_test::NibbleLzStream(data)), ranslz(tess_test::RansLzStream(data)) {}
};

const Input& Text() {
  static const Input input(TextData());
  return input;
}
const Input& Records() {
  static const Input input(RecordData());
  return input;
}

void BM_NibbleLzText(benchmark::State& s) { Decode(s, Text().data, Text().nibblelz); }
void BM_RansLzText(benchmark::State& s) { Decode(s, Text().data, Text().ranslz); }
void BM_NibbleLzRecords(benchmark::State& s) { Decode(s, Records().data, Records().nibblelz); }
void BM_RansLzRecords(benchmark::State& s) { Decode(s, Records().data, Records().ranslz); }

BENCHMARK(BM_NibbleLzText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RansLzText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NibbleLzRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RansLzRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
