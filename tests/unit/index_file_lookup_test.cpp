// The map from path hash to file record position.
#include <gtest/gtest.h>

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
