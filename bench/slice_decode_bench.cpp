// Decode throughput of the slice codecs, in bytes of output per second, next
// to memcpy of the same size. The streams come from the test-side writers: a
// greedy token plan over 4 MiB of text-like or binary-like sample data. With
// every byte array stored (arrays:0) the figures measure the token loops and
// their copies alone; with Huffman-coded arrays (arrays:1) they include the
// entropy decoding, as real streams do.
//
// codec:7 is the stream the tool itself writes: Tess_Compress, Kestrel at
// level 4.
//
// Each stream is decoded into a destination of exactly the output size
// (Tess_Decompress, slack:0) and with the 64 spare bytes the bundle reader
// gives (slack:1).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "codec/decode/stream_decoder.h"
#include "support/condor_writer.h"
#include "support/falcon_writer.h"
#include "support/kestrel_writer.h"
#include "tessary/codec.h"

namespace {

using tess_test::Bytes;

constexpr size_t kDataSize = 4 << 20;

enum Kind { kText, kBinary };
// Codecs and literal layouts.
enum Codec {
  kKestrelDelta,
  kKestrelRaw,
  kFalconDelta,
  kFalconRaw,
  kCondorDelta,
  kCondorRaw,
  kCondorMode3EightTokenStreams,  // mode 3, eight token streams
  kKestrelLevel4,                 // the tool's own streams: Tess_Compress, Kestrel level 4
};

const Bytes& Data(Kind kind) {
  static std::map<Kind, Bytes> cache;
  auto it = cache.find(kind);
  if (it == cache.end()) {
    it = cache
             .emplace(kind,
                      kind == kText ? tess_test::TextLikeData(kDataSize, 7) : tess_test::BinaryLikeData(kDataSize, 7))
             .first;
  }
  return it->second;
}

Bytes MakeStream(Codec codec, const Bytes& data, bool huffman) {
  const tess_test::ArrayCoder coder = huffman ? tess_test::HuffmanCoder : tess_test::StoredCoder;
  switch (codec) {
    case kKestrelDelta: return tess_test::KestrelStreamFromPlan(data, 0, coder);
    case kKestrelRaw: return tess_test::KestrelStreamFromPlan(data, 1, coder);
    case kFalconDelta: return tess_test::FalconStreamFromPlan(data, 0, coder);
    case kFalconRaw: return tess_test::FalconStreamFromPlan(data, 1, coder);
    case kCondorDelta: return tess_test::CondorStreamFromPlan(data, 0, false, coder);
    case kCondorRaw: return tess_test::CondorStreamFromPlan(data, 1, false, coder);
    case kCondorMode3EightTokenStreams: return tess_test::CondorStreamFromPlan(data, 3, true, coder);
    case kKestrelLevel4: {
      Bytes out(data.size() + 0x10000);
      const int32_t n = Tess_Compress(9, data.data(), int32_t(data.size()), out.data(), int32_t(out.size()), 4);
      out.resize(n > 0 ? size_t(n) : 0);
      return out;
    }
  }
  return {};
}

const Bytes& Stream(Codec codec, Kind kind, bool huffman) {
  static std::map<std::tuple<Codec, Kind, bool>, Bytes> cache;
  auto key = std::make_tuple(codec, kind, huffman);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, MakeStream(codec, Data(kind), huffman)).first;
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
  const bool huffman = state.range(2) != 0;
  const bool slack = state.range(3) != 0;
  const Bytes& data = Data(kind);
  const Bytes& stream = Stream(codec, kind, huffman);
  std::unique_ptr<uint8_t[]> dst(new uint8_t[data.size() + 64]);
  for (auto _ : state) {
    int32_t r =
        slack ? tess::DecompressStream(stream.data(), int32_t(stream.size()), dst.get(), data.size(), data.size() + 64)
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
    ->ArgNames({"codec", "binary", "arrays", "slack"})
    ->ArgsProduct({{kKestrelDelta, kKestrelRaw, kFalconDelta, kFalconRaw, kCondorDelta, kCondorRaw,
                    kCondorMode3EightTokenStreams},
                   {kText, kBinary},
                   {0, 1},
                   {0, 1}});
// The encoder chooses its own array forms.
BENCHMARK(BM_Decode)
    ->ArgNames({"codec", "binary", "arrays", "slack"})
    ->ArgsProduct({{kKestrelLevel4}, {kText, kBinary}, {1}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
