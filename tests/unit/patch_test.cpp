// The patch library without the executable: merge_patches and
// make_dummy_package on index files written by the test builders.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "cli/patch_fixture.h"
#include "patch/index_file.h"
#include "patch/make_dummy.h"
#include "patch/merge.h"
#include "platform/path_text.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;
using tessary::hash_logical_path;
using tessary::IndexPayload;
using tessary::MergedPatch;

// Merges, collecting what is reported on the way.
struct Merge {
  // Holds every MergedPatch passed to the callback, in the order merge_patches reported them.
  std::vector<MergedPatch> reported;
  tessary::Status Run(const fs::path& virgin, const fs::path& out, const std::vector<fs::path>& patches) {
    return tessary::merge_patches(virgin, out, patches, [&](const MergedPatch& p) { reported.push_back(p); });
  }
};

TEST(Patch, DummyPackageMergesIntoItsVirginIndex) {
  TempDir dir;
  WriteIndexFile(dir / "v.bin", VirginIndex());
  // The logical path is given in mixed case. The index record is keyed by the hash of its
  // lowercase form, as the check below shows.
  ASSERT_TRUE(tessary::make_dummy_package(dir / "v.bin", dir / "pkg", "Text/E.TXT", "Stem").ok());
  const fs::path patch = dir / "pkg" / "Bundles2";
  IndexPayload patch_index = ReadIndexFile(patch / "_.index.bin");
  EXPECT_EQ(patch_index.bundles.back(), (tessary::BundleRecord{"Stem", 27}));
  EXPECT_EQ(patch_index.files[4], (tessary::FileRecord{hash_logical_path("text/e.txt"), 3, 0, 27}));
  // The dummy bundle is a byte copy of the index's existing N bundle.
  EXPECT_EQ(ReadBytes(patch / "Stem.bundle.bin"), ReadBytes(patch / "N.bundle.bin"));

  Merge m;
  // The same patch directory is merged twice. Each merge gets its own numbered Quib_Bundles2
  // bundle, and the second updates the existing record for e.txt instead of adding one, so the
  // output holds the later merge's values.
  ASSERT_TRUE(m.Run(dir / "v.bin", dir / "out", {patch, patch}).ok());
  ASSERT_EQ(m.reported.size(), 2u);
  EXPECT_EQ(m.reported[0].patch_dir, patch);
  EXPECT_EQ(m.reported[0].bundle_file, "Quib_Bundles2_0.bundle.bin");
  EXPECT_EQ(m.reported[1].bundle_file, "Quib_Bundles2_1.bundle.bin");
  EXPECT_EQ(m.reported[1].updated, 1u);
  EXPECT_EQ(m.reported[1].added, 0u);
  IndexPayload expected = VirginIndex();
  expected.bundles.push_back({"Quib_Bundles2_0", 27});
  expected.bundles.push_back({"Quib_Bundles2_1", 27});
  expected.files[4] = {hash_logical_path("text/e.txt"), 4, 0, 27};
  EXPECT_EQ(ReadIndexFile(dir / "out" / "_.index.bin"), expected);
}

TEST(Patch, FailuresReportOnlyTheMergedPatches) {
  TempDir dir;
  WriteIndexFile(dir / "v.bin", VirginIndex());
  ASSERT_TRUE(tessary::make_dummy_package(dir / "v.bin", dir / "pkg", "art/a.dds", "S").ok());
  fs::create_directories(dir / "empty");
  Merge m;
  // The merge stops at "empty", which has no payload bundle. The callback has then fired only for
  // the patch merged before it.
  tessary::Status merged = m.Run(dir / "v.bin", dir / "out", {dir / "pkg" / "Bundles2", dir / "empty"});
  ASSERT_FALSE(merged.ok());
  EXPECT_EQ(merged.error(), "no payload bundle in " + tessary::quoted_path_text(dir / "empty"));
  EXPECT_EQ(m.reported.size(), 1u);

  tessary::Status missing = tessary::make_dummy_package(dir / "v.bin", dir / "p2", "Art/None", "S");
  ASSERT_FALSE(missing.ok());
  // The error message shows the lowercase form of the requested path.
  EXPECT_EQ(missing.error(), "path not in index: art/none");
}

TEST(Patch, AnIndexWithoutPayloadBytesFailsToUnpack) {
  // A bundle holding no payload bytes cannot be unpacked as an index.
  auto index = tessary::unpack_index(UncompressedBundle(Bytes{}));
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error(), "failed to unpack index");
}

}  // namespace
}  // namespace tess_test
