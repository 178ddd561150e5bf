// make-dummy: a patch package that points one file at the marker bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "cli/patch_fixture.h"
#include "support/cli_runner.h"
#include "support/target_platform.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;
using tessary::hash_logical_path;

// The 27 characters of this marker are the payload of the marker bundle, which is why the new
// bundle and file records below carry the size 27.
const std::string kMarker = "QUIB_DUMMY_PATCH_PAYLOAD_V1";

// Collects the entry names of one directory, without recursing, into a sorted set, so comparisons
// do not depend on the order in which entries are listed.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(MakeDummy, RedirectsOneFileToTheMarkerBundle) {
  TempDir dir;
  tessary::IndexPayload virgin = VirginIndex();
  // A second record with the hash of text/d.txt: only the last one changes.
  virgin.files.push_back({hash_logical_path("text/d.txt"), 1, 7, 8});
  const fs::path virgin_path = dir / "_.index.bin";
  WriteIndexFile(virgin_path, virgin);
  const fs::path package = dir / "pkg" / "deep";

  // The path is given in mixed case, yet the record that changes is the one hashed from
  // "text/d.txt", so the path is lowercased before it is hashed.
  CliResult r = RunTessary({"make-dummy", virgin_path.string(), package.string(), "Text/D.TXT", "MyStem"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "dummy package at " + package.string() + "\n");
  EXPECT_EQ(r.err, "");

  const fs::path d = package / "Bundles2";
  // The stem bundle and N.bundle.bin must both exist, and the next check requires them to be
  // byte-identical.
  EXPECT_EQ(Names(d), (std::set<std::string>{"MyStem.bundle.bin", "N.bundle.bin", "_.index.bin"}));
  Bytes marker_bundle = ReadBytes(d / "MyStem.bundle.bin");
  EXPECT_EQ(ReadBytes(d / "N.bundle.bin"), marker_bundle);
  auto marker = tessary::decompress_bundle(marker_bundle);
  ASSERT_TRUE(marker) << marker.error();
  EXPECT_EQ(*marker, ToBytes(kMarker));

  tessary::IndexPayload expected = virgin;
  // The marker bundle is appended after the virgin's three bundle records, so it becomes bundle 3.
  expected.bundles.push_back({"MyStem", 27});
  // The redirected record points at bundle 3, offset 0, size 27; the earlier record with the same
  // hash keeps its old values.
  expected.files.back() = {hash_logical_path("text/d.txt"), 3, 0, 27};
  EXPECT_EQ(ReadIndexFile(d / "_.index.bin"), expected);
}

// With the stem "N" both bundle names coincide, so only one bundle file is written next to the
// index.
TEST(MakeDummy, StemNWritesOneFile) {
  TempDir dir;
  WriteIndexFile(dir / "v.bin", VirginIndex());
  CliResult r = RunTessary({"make-dummy", (dir / "v.bin").string(), (dir / "p").string(), "art/a.dds", "N"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(dir / "p" / "Bundles2"), (std::set<std::string>{"N.bundle.bin", "_.index.bin"}));
  EXPECT_EQ(ReadIndexFile(dir / "p" / "Bundles2" / "_.index.bin").bundles.back(), (tessary::BundleRecord{"N", 27}));
}

TEST(MakeDummy, Failures) {
  TempDir dir;
  WriteIndexFile(dir / "v.bin", VirginIndex());
  WriteBytes(dir / "empty.bin", UncompressedBundle(Bytes{}));
  WriteBytes(dir / "short.bin", UncompressedBundle(Bytes{1, 0, 0}));
  struct Case {
    std::string virgin;
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {"v.bin", "Art/Missing.DDS", "FAIL: path not in index: art/missing.dds\n"},
      {"missing.bin", "art/a.dds", "FAIL: No such file or directory (os error 2)\n"},
      {"empty.bin", "art/a.dds", "FAIL: failed to unpack index\n"},
      {"short.bin", "art/a.dds", "FAIL: failed to fill whole buffer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.virgin + " " + c.path);
    CliResult r = RunTessary({"make-dummy", (dir / c.virgin).string(), (dir / "p").string(), c.path, "S"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // File-system errors differ in wording between platforms, so these lines are matched with
    // IsOsErrorLine using the Windows code 2; all other lines must match exactly.
    if (c.err.find("(os error") != std::string::npos) {
      EXPECT_TRUE(IsOsErrorLine(r.err, c.err, 2));
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    // No failure may leave the package directory behind.
    EXPECT_FALSE(fs::exists(dir / "p"));
  }
}

}  // namespace
}  // namespace tess_test
