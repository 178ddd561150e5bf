// Damaged inputs through the tool: bundles of every codec, GGPK archives and
// index payloads, truncated, bit-flipped and extended. Every run must end
// either with status 0 and its one success line, or with status 1 and exactly
// one "FAIL: " line; never with a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "index/path_hash.h"
#include "support/bundle_builder.h"
#include "support/cli_runner.h"
#include "support/condor_writer.h"
#include "support/falcon_writer.h"
#include "support/file_util.h"
#include "support/ggpk_builder.h"
#include "support/index_builder.h"
#include "support/nibblelz_writer.h"
#include "support/ranslz_writer.h"
#include "support/sample_data.h"
#include "support/slice_writer.h"
#include "support/temp_dir.h"
#include "tessary/codec.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;

// The run ended in one of the two allowed ways: status 0 with its success
// output (`lines` lines, the first starting with `success`), or status 1
// with one "FAIL: " line and nothing on standard output.
void ExpectOutcome(const CliResult& r, const std::string& success, size_t lines = 1) {
  EXPECT_EQ(r.signal, 0) << r.err;
  if (r.status == 0) {
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(success, 0), 0u) << r.out;
    EXPECT_EQ(size_t(std::count(r.out.begin(), r.out.end(), '\n')), lines) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("FAIL: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// Damaged copies of a file: truncations at the start, in the head region and
// at seeded positions; single bit flips at seeded positions (the first
// `head` bytes, where the structure lives, get more of them); and a few
// bytes appended.
std::vector<Bytes> Damaged(const Bytes& good, size_t head, uint32_t seed, size_t flips = 24) {
  std::mt19937 rng(seed);
  std::vector<Bytes> out;
  auto pos = [&](size_t limit) { return size_t(rng() % std::max<size_t>(limit, 1)); };
  for (size_t len : {size_t(0), size_t(1), head / 2, head, head + 1, good.size() / 2, good.size() - 1})
    if (len < good.size()) out.emplace_back(good.begin(), good.begin() + long(len));
  for (int i = 0; i < 4; ++i) {
    size_t len = pos(good.size());
    out.emplace_back(good.begin(), good.begin() + long(len));
  }
  for (size_t i = 0; i < flips; ++i) {
    Bytes f = good;
    f[pos(i % 2 ? head : good.size())] ^= uint8_t(1u << (rng() % 8));
    out.push_back(f);
  }
  for (const Bytes& tail : {Bytes{0}, Bytes{0xFF, 0x0C, 0x0A}}) {
    Bytes f = good;
    f.insert(f.end(), tail.begin(), tail.end());
    out.push_back(f);
  }
  return out;
}

Bytes KestrelChunks(const Bytes& payload, uint32_t granularity) {
  BundleSpec spec;
  spec.granularity = granularity;
  spec.uncompressed_size = payload.size();
  for (size_t pos = 0; pos < payload.size(); pos += granularity) {
    Bytes chunk(payload.begin() + long(pos), payload.begin() + long(std::min(payload.size(), pos + granularity)));
    Bytes out(chunk.size() + 0x10000);
    int32_t n = Tess_Compress(9, chunk.data(), int32_t(chunk.size()), out.data(), int32_t(out.size()), 4);
    EXPECT_GT(n, 0);
    out.resize(size_t(std::max(n, 0)));
    spec.chunks.push_back(out);
  }
  return BuildBundle(spec);
}

Bytes OneChunk(const Bytes& payload, const Bytes& stream) {
  BundleSpec spec;
  spec.uncompressed_size = payload.size();
  spec.chunks = {stream};
  return BuildBundle(spec);
}

TEST(HostileFiles, BundlesOfEveryCodecThroughUnpack) {
  TempDir dir;
  const Bytes text = MakeSample(SampleKind::kText, 5000, 21);
  const Bytes binary = MakeSample(SampleKind::kBinary, 5000, 22);
  const std::vector<std::pair<std::string, Bytes>> bundles = {
      {"kestrel, two chunks", KestrelChunks(Concat({text, binary}), 0x1000 * 2)},
      {"falcon", OneChunk(binary, FalconStreamFromPlan(binary, 1, HuffmanCoder))},
      {"condor", OneChunk(text, CondorStreamFromPlan(text, 2, true, TansCoder))},
      {"nibblelz", OneChunk(binary, NibbleLzStream(binary))},
      {"ranslz", OneChunk(text, RansLzStream(text))},
  };
  const std::string in = (dir / "x.bin").string(), out = (dir / "out.bin").string();
  uint32_t seed = 1;
  for (const auto& [what, good] : bundles) {
    for (const Bytes& f : Damaged(good, 72, seed++)) {
      SCOPED_TRACE(what + ", " + std::to_string(f.size()) + " bytes");
      WriteBytes(in, f);
      ExpectOutcome(RunTessary({"unpack", in, out}), "unpacked ");
    }
  }
}

TEST(HostileFiles, ArchivesThroughExtractIndex) {
  TempDir dir;
  const Bytes index = KestrelChunks(MakeSample(SampleKind::kIndexRecords, 3000, 23), 0x40000);
  const std::string archive = (dir / "Content.ggpk").string(), out = (dir / "out" / "_.index.bin").string();
  for (uint32_t version : {2u, 3u, 4u}) {
    const Bytes good = GgpkDeepIndex(version, 2, index);
    for (const Bytes& f : Damaged(good, good.size() - index.size(), version * 7)) {
      SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(f.size()) + " bytes");
      WriteBytes(archive, f);
      ExpectOutcome(RunTessary({"extract-index", archive, out}), "extracted ");
    }
  }
}

// A small index whose first file record has the hash of "data/a.dat".
Bytes GoodIndexPayload() {
  return IndexBuilder()
      .Count(2)
      .Bundle("Data/One", 5000)
      .Bundle("Data/Two", 300)
      .Count(3)
      .File(tessary::hash_logical_path("data/a.dat"), 0, 0, 100)
      .File(0x1234, 1, 100, 200)
      .File(0x5678, 0, 300, 4000)
      .Raw({9, 9, 9, 9})
      .bytes();
}

// Damaged index payloads in sound bundles, and sound payloads in damaged
// bundles.
std::vector<Bytes> DamagedIndexFiles(uint32_t seed) {
  const Bytes payload = GoodIndexPayload();
  std::vector<Bytes> files;
  for (const Bytes& p : Damaged(payload, 40, seed, 32))
    if (!p.empty()) files.push_back(UncompressedBundle(p));
  for (const Bytes& f : Damaged(KestrelChunks(payload, 0x40000), 64, seed + 1, 8)) files.push_back(f);
  return files;
}

TEST(HostileFiles, IndexesThroughMakeDummy) {
  TempDir dir;
  const std::string virgin = (dir / "virgin.bin").string();
  for (const Bytes& f : DamagedIndexFiles(31)) {
    SCOPED_TRACE(std::to_string(f.size()) + " bytes");
    WriteBytes(virgin, f);
    ExpectOutcome(RunTessary({"make-dummy", virgin, (dir / "pkg").string(), "Data/A.dat", "Stem"}),
                  "dummy package at ");
  }
}

TEST(HostileFiles, IndexesThroughMerge) {
  TempDir dir;
  const std::string virgin = (dir / "virgin.bin").string(), out = (dir / "merged").string();
  const fs::path patch = dir / "patch" / "Bundles2";
  // A sound patch package for the sound index.
  WriteBytes(virgin, UncompressedBundle(GoodIndexPayload()));
  CliResult made = RunTessary({"make-dummy", virgin, (dir / "patch").string(), "data/a.dat", "Stem"});
  ASSERT_EQ(made.status, 0) << made.err;
  const Bytes patch_index = ReadBytes(patch / "_.index.bin");

  for (const Bytes& f : DamagedIndexFiles(41)) {
    SCOPED_TRACE("damaged virgin index, " + std::to_string(f.size()) + " bytes");
    WriteBytes(virgin, f);
    WriteBytes(patch / "_.index.bin", patch_index);
    ExpectOutcome(RunTessary({"merge", virgin, out, patch.string()}), "merged patch ", 2);
  }
  WriteBytes(virgin, UncompressedBundle(GoodIndexPayload()));
  for (const Bytes& f : DamagedIndexFiles(51)) {
    SCOPED_TRACE("damaged patch index, " + std::to_string(f.size()) + " bytes");
    WriteBytes(patch / "_.index.bin", f);
    ExpectOutcome(RunTessary({"merge", virgin, out, patch.string()}), "merged patch ", 2);
  }
}

}  // namespace
}  // namespace tess_test
