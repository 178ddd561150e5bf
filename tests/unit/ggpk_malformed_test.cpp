// Archives that lie: every malformed archive ends the walk with a failure
// and no read outside the mapping, in time linear in its records.
#include <gtest/gtest.h>

#include <filesystem>

#include "ggpk/ggpk_archive.h"
#include "support/file_util.h"
#include "support/ggpk_builder.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

using tessary::GgpkArchive;

const char kIndexPath[] = "Bundles2/_.index.bin";

tessary::Result<std::vector<tessary::GgpkFileEntry>> Find(const Bytes& bytes, const std::string& target = kIndexPath) {
  // A fresh file each time: rewriting one file in place is slow on some
  // file systems (truncation flushes).
  static TempDir dir;
  static int serial = 0;
  const auto path = dir / (std::to_string(serial++) + ".ggpk");
  WriteBytes(path, bytes);
  auto archive = GgpkArchive::open(path);
  std::filesystem::remove(path);  // the mapping stays valid
  if (!archive) return std::move(archive).failure();
  auto found = archive->find_files(target);
  if (found) {
    // Reading whatever was found stays inside the mapping too.
    for (const auto& e : *found) {
      Bytes sink;
      (void)e.read_into(sink);
    }
  }
  return found;
}

TEST(GgpkMalformed, EveryCaseFailsWithItsReason) {
  for (uint32_t version : {2u, 3u, 4u, 7u}) {
    for (const MalformedGgpk& c : MalformedGgpkArchives(version)) {
      SCOPED_TRACE(std::to_string(version) + ": " + c.what);
      auto found = Find(c.bytes);
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().rfind("malformed GGPK: ", 0), 0u) << found.error();
      EXPECT_NE(found.error().find(c.failure), std::string::npos) << found.error();
    }
  }
}

TEST(GgpkMalformed, EveryTruncationStaysInside) {
  // Each prefix of a small archive either finds the entry or fails; the
  // sanitizer build checks that no prefix is read beyond its end.
  for (uint32_t version : {3u, 4u}) {
    const Bytes full = GgpkWithIndex(version, Bytes{9, 8, 7, 6});
    for (size_t len = 12; len <= full.size(); ++len) {
      auto found = Find(Bytes(full.begin(), full.begin() + ptrdiff_t(len)));
      if (len == full.size()) {
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_EQ(found->size(), 1u);
      }
    }
  }
}

TEST(GgpkMalformed, DeepNestingUpToTheLimitWorks) {
  // Directories with empty names nested as deep as the limit allows above
  // Bundles2 (each with a FREE sibling, so that every level is a parallel
  // visit) are still walked; one more level is too deep.
  const int kLevels = tessary::kGgpkMaxNesting - 2;
  const Bytes index{1, 2, 3};
  for (uint32_t version : {3u, 4u}) {
    auto deepest = Find(GgpkDeepIndex(version, kLevels, index));
    ASSERT_TRUE(deepest.ok()) << deepest.error();
    ASSERT_EQ(deepest->size(), 1u);
    EXPECT_EQ(deepest->front().data_size, 3u);
    auto deeper = Find(GgpkDeepIndex(version, kLevels + 1, index));
    ASSERT_FALSE(deeper.ok());
    EXPECT_NE(deeper.error().find("nested too deep"), std::string::npos) << deeper.error();
  }
}

TEST(GgpkMalformed, ARecordUnderAPrunedParentIsNotReachedTwice) {
  // Claims count the records the walk reaches: a file listed both in a
  // pruned directory and on the target's way is reached once.
  GgpkWriter w(4);
  const uint64_t index = w.File("_.index.bin", Bytes{5});
  const uint64_t art = w.Dir("Art", {index});
  w.SetRootChildren({w.Dir("", {art, w.Dir("Bundles2", {index})})});
  auto found = Find(w.Flat());
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->size(), 1u);
}

}  // namespace
}  // namespace tess_test
