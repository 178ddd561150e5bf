// The map from path hash to file record position.
#include <gtest/gtest.h>

#include <vector>

#include "index/file_lookup.h"
#include "index/path_hash.h"

namespace tess_test {
namespace {

using tessary::FileLookup;
using tessary::FileRecord;

TEST(FileLookup, LastRecordWinsAndInsertKeepsInStep) {
  std::vector<FileRecord> files = {{10, 0, 0, 0}, {20, 0, 0, 0}, {10, 1, 0, 0}, {30, 0, 0, 0}, {10, 2, 0, 0}};
  FileLookup lookup = FileLookup::build(files);
  EXPECT_EQ(lookup.find(10), 4u);
  EXPECT_EQ(lookup.find(20), 1u);
  EXPECT_EQ(lookup.find(30), 3u);
  EXPECT_EQ(lookup.find(40), std::nullopt);
  EXPECT_EQ(lookup.find(0), std::nullopt);

  lookup.insert(40, 5);  // an appended record
  lookup.insert(20, 6);  // a later record with a known hash
  EXPECT_EQ(lookup.find(40), 5u);
  EXPECT_EQ(lookup.find(20), 6u);
  EXPECT_EQ(lookup.find(10), 4u);

  EXPECT_EQ(FileLookup::build({}).find(10), std::nullopt);
}

TEST(FileLookup, ManyEntriesThroughGrowth) {
  // Patterned keys (0 among them, steps in the high and in the low bits)
  // built in one go and then inserted one by one past several growths.
  std::vector<FileRecord> files;
  for (uint64_t i = 0; i < 3000; ++i) files.push_back({i << 40, 0, 0, 0});
  FileLookup lookup = FileLookup::build(files);
  for (uint64_t i = 0; i < 5000; ++i) lookup.insert(i * 16, 3000 + i);  // i * 16 == 0 only for i == 0
  EXPECT_EQ(lookup.size(), 3000u + 4999u);
  EXPECT_EQ(lookup.find(0), 3000u);
  for (uint64_t i = 1; i < 3000; ++i) ASSERT_EQ(lookup.find(i << 40), i) << i;
  for (uint64_t i = 1; i < 5000; ++i) ASSERT_EQ(lookup.find(i * 16), 3000 + i) << i;
  EXPECT_EQ(lookup.find(8), std::nullopt);
  EXPECT_EQ(lookup.find(uint64_t(3000) << 40), std::nullopt);
}

TEST(FileLookup, PathsTypedWithCapitalsFindTheirRecord) {
  std::vector<FileRecord> files = {{tessary::hash_logical_path("art/textures/stone.dds"), 0, 0, 1},
                                   {tessary::hash_logical_path("data/ΟΔΟΣ.dat"), 0, 1, 1}};
  FileLookup lookup = FileLookup::build(files);
  EXPECT_EQ(lookup.find(tessary::hash_logical_path("Art/Textures/STONE.dds")), 0u);
  EXPECT_EQ(lookup.find(tessary::hash_logical_path("Data/οδοσ.DAT")), 1u);
  EXPECT_EQ(lookup.find(tessary::hash_logical_path("art\\textures\\stone.dds")), std::nullopt);
}

}  // namespace
}  // namespace tess_test
