// Decode throughput of the slice codecs, in bytes of output per second, next
// to memcpy of the same size. The streams come from the test-side writers:
// a greedy token plan over text-like and binary-like sample data, with every
// byte array stored, so the figures measure the token loops (and their
// literal and match copies) rather than the entropy decoders.
//
// Each codec runs twice: into a destination of exactly the output size
// (Tess_Decompress) and with the 64 spare bytes the bundle reader gives.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>

#include "codec/decode/stream_decoder.h"
#include "support/kestrel_writer.h"
#include "tessary/codec.h"

namespace {

using tess_test::Bytes;

constexpr size_t kDataSize = 4 << 20;

enum Kind { kText, kBinary };
enum Codec { kKestrelDelta, kKestrelRaw };

const Bytes& Data(Kind kind) {
  static std::map<Kind, Bytes> cache;
  auto it = cache.find(kind);
  if (it == cache.end()) {
    it = cache.emplace(kind, kind == kText ? tess_test::TextLikeData(kDataSize, 7) : tess_test::BinaryLikeData(kDataSize, 7))
             .first;
  }
  return it->second;
}

const Bytes& Stream(Codec codec, Kind kind) {
  static std::map<std::pair<Codec, Kind>, Bytes> cache;
  auto key = std::make_pair(codec, kind);
  auto it = cache.find(key);
  if (it == cache.end()) {
    Bytes s;
    switch (codec) {
      case kKestrelDelta: s = tess_test::KestrelStreamFromPlan(Data(kind), 0); break;
      case kKestrelRaw: s = tess_test::KestrelStreamFromPlan(Data(kind), 1); break;
    }
    it = cache.emplace(key, std::move(s)).first;
  }
  return it->second;
}

void BM_Memcpy(benchmark::State& state) {
  const Bytes& data = Data(Kind(state.range(0)));
  std::unique_ptr<uint8_t[]> dst(new uint8_t[data.size()]);
  for (auto _ : state) {
    std::memcpy(dst.get(), data.data(), data.size());
    benchmark::DoNotOptimize(dst.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Decode(benchmark::State& state) {
  const Codec codec = Codec(state.range(0));
  const Kind kind = Kind(state.range(1));
  const bool slack = state.range(2) != 0;
  const Bytes& data = Data(kind);
  const Bytes& stream = Stream(codec, kind);
  std::unique_ptr<uint8_t[]> dst(new uint8_t[data.size() + 64]);
  for (auto _ : state) {
    int32_t r = slack ? tess::DecompressStream(stream.data(), int32_t(stream.size()), dst.get(), data.size(),
                                               data.size() + 64)
                      : Tess_Decompress(stream.data(), int32_t(stream.size()), dst.get(), data.size());
    if (r != int32_t(data.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(dst.get());
  }
  if (std::memcmp(dst.get(), data.data(), data.size()) != 0) state.SkipWithError("wrong output");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(stream.size()) / double(data.size());
}

BENCHMARK(BM_Memcpy)->ArgNames({"binary"})->Arg(kText)->Arg(kBinary);
BENCHMARK(BM_Decode)
    ->ArgNames({"codec", "binary", "slack"})
    ->ArgsProduct({{kKestrelDelta, kKestrelRaw}, {kText, kBinary}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
