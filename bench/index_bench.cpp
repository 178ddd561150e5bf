// Parsing and serialising a large index payload: 1,000,000 file records and
// 10,000 bundle records (about 20 MB), the size of a real content store.
// Throughput is reported as bytes of payload per second; the heap's high
// water mark during one call is reported against the payload size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "index/file_lookup.h"
#include "index/index_payload.h"
#include "support/index_builder.h"

// Live heap bytes and their high-water mark, kept by the replaced global
// allocation functions.
namespace {
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void* counted_alloc(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  size_t live = g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  size_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {}
  return p;
}

void counted_free(void* p) {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(size_t size) { return counted_alloc(size); }
void* operator new[](size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

namespace {

const tessary::IndexPayload& LargeIndex() {
  static const tessary::IndexPayload index =
      tess_test::SyntheticIndex({.bundles = 10'000, .files = 1'000'000, .remainder_bytes = 4096});
  return index;
}

const tess_test::Bytes& LargePayload() {
  static const tess_test::Bytes payload = tess_test::IndexBytes(LargeIndex());
  return payload;
}

// Runs f once and returns the heap's high-water mark during it, counting
// everything live at the start (the input among it) but not the rest of
// the benchmark's own data.
template <class F>
size_t PeakHeapDuring(F&& f, size_t unrelated_bytes) {
  g_peak.store(g_live.load());
  f();
  return g_peak.load() - unrelated_bytes;
}

void ReportMemory(benchmark::State& state, size_t peak, size_t payload_size) {
  state.counters["payload_MB"] = double(payload_size) / 1e6;
  state.counters["peak_heap_MB"] = double(peak) / 1e6;
  state.counters["peak_per_payload"] = double(peak) / double(payload_size);
}

void BM_ParseIndex(benchmark::State& state) {
  const tess_test::Bytes& payload = LargePayload();
  for (auto _ : state) {
    auto parsed = tessary::parse_index(payload);
    if (!parsed.ok()) state.SkipWithError(parsed.error().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
  // Live besides the payload: the index it was built from.
  size_t unrelated = g_live.load() - payload.capacity();
  size_t peak = PeakHeapDuring([&] { benchmark::DoNotOptimize(tessary::parse_index(payload)); }, unrelated);
  ReportMemory(state, peak, payload.size());
}
BENCHMARK(BM_ParseIndex)->Unit(benchmark::kMillisecond);

void BM_SerializeIndex(benchmark::State& state) {
  const tessary::IndexPayload& index = LargeIndex();
  const size_t payload_size = LargePayload().size();
  for (auto _ : state) {
    auto bytes = tessary::serialize_index(index);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload_size));
  // Live besides the index: the payload built from it.
  size_t unrelated = LargePayload().capacity();
  size_t peak = PeakHeapDuring([&] { benchmark::DoNotOptimize(tessary::serialize_index(index)); }, unrelated);
  ReportMemory(state, peak, payload_size);
}
BENCHMARK(BM_SerializeIndex)->Unit(benchmark::kMillisecond);

void BM_BuildFileLookup(benchmark::State& state) {
  const tessary::IndexPayload& index = LargeIndex();
  for (auto _ : state) {
    auto lookup = tessary::FileLookup::build(index.files);
    benchmark::DoNotOptimize(lookup);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(index.files.size()));
}
BENCHMARK(BM_BuildFileLookup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
