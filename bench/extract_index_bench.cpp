// extract-index on a large archive: peak resident memory of the tool, and
// the speed of the record walk.
//
// BM_ExtractIndexPeakMemory runs the built tessary on an archive of about
// 1 GiB (16 files of 64 MiB beside the index) and reports the child's peak
// resident set. The archive is mapped, never read whole: the peak stays near
// the index entry's size (its mapped pages plus the copy that is written),
// far below the archive's size.
//
// BM_FindFiles walks a directory of many files to the last one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "ggpk/ggpk_archive.h"
#include "support/cli_runner.h"
#include "support/ggpk_builder.h"
#include "support/temp_dir.h"

namespace {

using tess_test::Bytes;
namespace fs = std::filesystem;

constexpr size_t kMiB = size_t(1) << 20;

// Peak resident set of one run of the tool, in bytes. The child is forked,
// not spawned through a shared address space: the kernel carries a process's
// peak across exec, and a child that borrowed this process's memory until
// exec would report this process's peak instead of the tool's.
size_t PeakRss(const std::vector<std::string>& args) {
  std::vector<std::string> all{tess_test::TessaryExe()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("tessary failed");
  return size_t(usage.ru_maxrss) * 1024;
}

// A ~1 GiB archive: root -> "" -> {Art -> 16 files of 64 MiB, Bundles2 ->
// _.index.bin of 32 MiB}, written record by record (one filler record
// serves all 16 files), and not sparse.
struct LargeArchive {
  static constexpr size_t kFillerFiles = 16;
  static constexpr size_t kFillerSize = 64 * kMiB;
  static constexpr size_t kIndexSize = 32 * kMiB;
  static constexpr uint32_t kVersion = 3;

  LargeArchive() : out_(path(), std::ios::binary | std::ios::trunc) {
    using tess_test::GgpkName;
    const uint64_t root_size = tess_test::GgpkRootRecord(kVersion, {0}).size();
    end_ = root_size;
    std::vector<uint64_t> art;
    {
      Bytes filler(kFillerSize);
      for (size_t i = 0; i < filler.size(); ++i) filler[i] = uint8_t(i * 131 + (i >> 12));
      const Bytes record = tess_test::GgpkFileRecord(kVersion, GgpkName(kVersion, "texture.dds"), filler);
      for (size_t i = 0; i < kFillerFiles; ++i) art.push_back(Append(record));
    }
    Bytes index(kIndexSize);
    for (size_t i = 0; i < index.size(); ++i) index[i] = uint8_t(i * 7 + (i >> 9));
    const uint64_t file = Append(tess_test::GgpkFileRecord(kVersion, GgpkName(kVersion, "_.index.bin"), index));
    const uint64_t b2 = Append(tess_test::GgpkDirRecord(kVersion, GgpkName(kVersion, "Bundles2"), {file}));
    const uint64_t art_dir = Append(tess_test::GgpkDirRecord(kVersion, GgpkName(kVersion, "Art"), art));
    const uint64_t top = Append(tess_test::GgpkDirRecord(kVersion, GgpkName(kVersion, ""), {art_dir, b2}));
    WriteAt(0, tess_test::GgpkRootRecord(kVersion, {top}));
    out_.close();
    if (!out_) throw std::runtime_error("cannot write the archive");
  }

  fs::path path() const { return dir / "Content.ggpk"; }

  tess_test::TempDir dir;

 private:
  uint64_t Append(const Bytes& record) {
    const uint64_t at = end_;
    WriteAt(at, record);
    end_ += record.size();
    return at;
  }
  void WriteAt(uint64_t at, const Bytes& bytes) {
    out_.seekp(std::streamoff(at));
    out_.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  std::ofstream out_;
  uint64_t end_ = 0;
};

void BM_ExtractIndexPeakMemory(benchmark::State& state) {
  static LargeArchive archive;
  const std::string out = (archive.dir / "out.bin").string();
  size_t peak = 0, baseline = 0;
  for (auto _ : state) {
    peak = std::max(peak, PeakRss({"extract-index", archive.path().string(), out}));
    baseline = std::max(baseline, PeakRss({"--version"}));
  }
  state.counters["archive_MiB"] = double(fs::file_size(archive.path())) / kMiB;
  state.counters["entry_MiB"] = double(LargeArchive::kIndexSize) / kMiB;
  state.counters["peak_rss_MiB"] = double(peak) / kMiB;
  state.counters["idle_rss_MiB"] = double(baseline) / kMiB;
}
BENCHMARK(BM_ExtractIndexPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FindFiles(benchmark::State& state) {
  const size_t files = size_t(state.range(0));
  tess_test::TempDir dir;
  {
    std::vector<tess_test::GgpkNode> children;
    for (size_t i = 0; i < files; ++i)
      children.push_back(tess_test::GgpkNode::MakeFile(std::to_string(i) + ".bundle.bin", Bytes(16, uint8_t(i))));
    children.push_back(tess_test::GgpkNode::MakeFile("_.index.bin", Bytes(64, 1)));
    const Bytes bytes = tess_test::BuildGgpk(
        4, {tess_test::GgpkNode::MakeDir("", {tess_test::GgpkNode::MakeDir("Bundles2", children)})});
    std::ofstream(dir / "Content.ggpk", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  auto archive = tessary::GgpkArchive::open(dir / "Content.ggpk");
  if (!archive) throw std::runtime_error(archive.error());
  for (auto _ : state) {
    auto found = archive->find_files("Bundles2/_.index.bin");
    if (!found || found->size() != 1) throw std::runtime_error("walk failed");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files + 1));
}
BENCHMARK(BM_FindFiles)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
