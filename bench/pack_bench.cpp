// pack and unpack of a 100 MB payload (a synthetic index payload of 5,000,000
// file records) as a user runs them, on one thread (TESSARY_THREADS=1,
// argument 1) and on one thread per core (argument 0). Reports wall time,
// throughput of payload bytes, the bundle size and the process's peak
// resident memory.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "index/index_payload.h"
#include "platform/file_system.h"
#include "support/index_builder.h"
#include "support/temp_dir.h"
#include "tool_process.h"

namespace {

struct PackFiles {
  tess_test::TempDir dir;
  std::string payload = (dir / "payload.bin").string();
  std::string bundle = (dir / "bundle.bin").string();
  std::string back = (dir / "back.bin").string();
  size_t payload_bytes = 0;

  PackFiles() {
    auto bytes = tessary::serialize_index(
        tess_test::SyntheticIndex({.bundles = 10000, .files = 5000000, .remainder_bytes = 0, .seed = 5}));
    payload_bytes = bytes.size();
    (void)tessary::write_file(payload, bytes);
  }
};

PackFiles& Files() {
  static PackFiles files;
  return files;
}

void Report(benchmark::State& state, double peak, double cpu) {
  PackFiles& f = Files();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.payload_bytes));
  state.counters["peak_rss_MB"] = peak;
  state.counters["cpu_s"] = cpu / double(state.iterations());
  state.counters["payload_MB"] = double(f.payload_bytes) / 1e6;
  if (auto bundle = tessary::read_file(f.bundle)) state.counters["bundle_MB"] = double(bundle->size()) / 1e6;
}

// Runs the tool with TESSARY_THREADS=1 for argument 1, without it for 0.
void SetThreads(const benchmark::State& state) {
  if (state.range(0) == 1) {
    ::setenv("TESSARY_THREADS", "1", 1);
  } else {
    ::unsetenv("TESSARY_THREADS");
  }
}

void BM_Pack(benchmark::State& state) {
  PackFiles& f = Files();
  SetThreads(state);
  double peak = 0;
  double cpu = 0;
  for (auto _ : state) {
    tess_bench::ToolRun run = tess_bench::RunTool({"pack", f.payload, f.bundle});
    if (run.status != 0) state.SkipWithError("pack failed");
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_rss_mb);
    cpu += run.cpu_seconds;
  }
  Report(state, peak, cpu);
}
BENCHMARK(BM_Pack)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Unpack(benchmark::State& state) {
  PackFiles& f = Files();
  SetThreads(state);
  if (tess_bench::RunTool({"pack", f.payload, f.bundle}).status != 0) state.SkipWithError("pack failed");
  double peak = 0;
  double cpu = 0;
  for (auto _ : state) {
    tess_bench::ToolRun run = tess_bench::RunTool({"unpack", f.bundle, f.back});
    if (run.status != 0) state.SkipWithError("unpack failed");
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_rss_mb);
    cpu += run.cpu_seconds;
  }
  Report(state, peak, cpu);
}
BENCHMARK(BM_Unpack)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
