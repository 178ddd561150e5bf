// merge as a user runs it: a virgin index of 1,000,000 file records and
// 10,000 bundles, and up to 10 patch packages of the size make-dummy writes
// (the whole virgin index plus one bundle, here with 1,000 redirects each).
// Reports wall time and the process's peak resident memory.
//
// The virgin index is parsed and serialised once, whatever the number of
// patches; each patch costs the unpacking and parsing of its own index.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "bundle/bundle_writer.h"
#include "index/index_payload.h"
#include "platform/file_system.h"
#include "support/index_builder.h"
#include "support/temp_dir.h"
#include "tool_process.h"

namespace {

constexpr int kPatches = 10;

struct MergeInputs {
  tess_test::TempDir dir;
  std::filesystem::path virgin;
  std::vector<std::string> patches;
  size_t virgin_bytes = 0;

  MergeInputs() {
    tessary::IndexPayload index = tess_test::SyntheticIndex({.bundles = 10000, .files = 1000000, .seed = 9});
    virgin = dir / "_.index.bin";
    auto bundle = tessary::write_bundle(tessary::serialize_index(index));
    virgin_bytes = bundle->size();
    (void)tessary::write_file(virgin, *bundle);
    for (int p = 0; p < kPatches; ++p) {
      tessary::IndexPayload patch = index;
      const uint32_t b = uint32_t(patch.bundles.size());
      patch.bundles.push_back({"P" + std::to_string(p), 1 << 20});
      for (size_t i = 0; i < 1000; ++i) {
        tessary::FileRecord& f = patch.files[(i * 997 + size_t(p) * 131) % patch.files.size()];
        f.bundle_index = b;
        f.offset = uint32_t(i * 100);
        f.size = 100;
      }
      const std::filesystem::path pdir = dir / ("patch" + std::to_string(p));
      std::filesystem::create_directories(pdir);
      auto patch_bundle = tessary::write_bundle(tessary::serialize_index(patch));
      (void)tessary::write_file(pdir / "_.index.bin", *patch_bundle);
      (void)tessary::write_file(pdir / "N.bundle.bin", std::vector<uint8_t>(1 << 20, uint8_t(p)));
      patches.push_back(pdir.string());
    }
  }
};

MergeInputs& Inputs() {
  static MergeInputs inputs;
  return inputs;
}

void BM_Merge(benchmark::State& state) {
  MergeInputs& in = Inputs();
  const int patches = int(state.range(0));
  std::vector<std::string> args = {"merge", in.virgin.string(), (in.dir / "out").string()};
  args.insert(args.end(), in.patches.begin(), in.patches.begin() + patches);
  double peak = 0;
  double cpu = 0;
  for (auto _ : state) {
    tess_bench::ToolRun run = tess_bench::RunTool(args);
    if (run.status != 0) state.SkipWithError("merge failed");
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_rss_mb);
    cpu += run.cpu_seconds;
  }
  state.counters["peak_rss_MB"] = peak;
  state.counters["cpu_s"] = cpu / double(state.iterations());
  state.counters["virgin_index_MB"] = double(in.virgin_bytes) / 1e6;
}
BENCHMARK(BM_Merge)->Arg(1)->Arg(kPatches)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
