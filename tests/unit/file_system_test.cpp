// The platform file-system layer, on every platform the tool is built for:
// Unicode names reach the system intact, directories are made and listed,
// and failures carry the system's text with its code.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "support/file_util.h"
#include "support/os_error_shape.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

using tessary::path_from_arg;
using tessary::path_to_utf8;

#ifdef _WIN32
constexpr int kPathNotFound = 3;    // a missing directory on the way
constexpr int kFileInTheWay = 183;  // "already exists"
#else
constexpr int kPathNotFound = 2;
constexpr int kFileInTheWay = 20;  // "not a directory"
#endif

// "<system text> (os error N)" with a non-empty text that ends in no line break.
::testing::AssertionResult IsOsErrorText(const std::string& text, int code) {
  if (IsOsErrorShape(text, code)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" is not a text of os error " << code;
}

// A name from two blocks of the BMP and one beyond it (a surrogate pair in
// UTF-16), as UTF-8.
const std::string kUnicodeName = "d\xC3\xBCr \xD0\xB4\xD0\xB8\xD1\x80 \xF0\x9F\x93\xA6";

TEST(FileSystem, UnicodeNamesRoundTrip) {
  TempDir dir;
  const std::string dir_text = path_to_utf8(dir.path());
  const tessary::Path sub = path_from_arg(dir_text + "/" + kUnicodeName + "/" + kUnicodeName);
  ASSERT_TRUE(tessary::create_dir_all(sub).ok());
  const tessary::Path file = sub / path_from_arg(kUnicodeName + ".bin");
  const Bytes data = {0, 1, 2, '\r', '\n', 0xFF, '\n'};
  ASSERT_TRUE(tessary::write_file(file, data).ok());

  // Bytes go through unchanged (no line-end translation), and the name is
  // the same text seen from here.
  EXPECT_EQ(ReadBytes(dir.path() / std::filesystem::u8path(kUnicodeName) / std::filesystem::u8path(kUnicodeName) /
                      std::filesystem::u8path(kUnicodeName + ".bin")),
            data);
  auto read = tessary::read_file(file);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, data);
  auto listed = tessary::list_dir(sub);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(path_to_utf8((*listed)[0].filename()), kUnicodeName + ".bin");
  EXPECT_TRUE(tessary::is_regular_file(file));
  EXPECT_FALSE(tessary::is_regular_file(sub));
}

TEST(FileSystem, DirectoriesAndListing) {
  TempDir dir;
  const tessary::Path deep = dir.path() / "a" / "b" / "c";
  ASSERT_TRUE(tessary::create_dir_all(deep).ok());
  EXPECT_TRUE(tessary::create_dir_all(deep).ok());  // existing: fine
  EXPECT_TRUE(tessary::create_dir_all(dir.path() / "a" / "b" / "").ok());
  ASSERT_TRUE(tessary::write_file(dir.path() / "a" / "f.bin", Bytes{7}).ok());
  ASSERT_TRUE(tessary::write_file(dir.path() / "a" / "f.bin", Bytes{}).ok());  // truncates
  EXPECT_EQ(ReadBytes(dir.path() / "a" / "f.bin"), Bytes{});

  auto listed = tessary::list_dir(dir.path() / "a");
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> names;
  for (const auto& p : *listed) {
    EXPECT_EQ(p.parent_path(), dir.path() / "a");
    names.push_back(path_to_utf8(p.filename()));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "f.bin"}));
  auto empty = tessary::list_dir(deep);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST(FileSystem, FailuresCarryTheSystemTextAndCode) {
  TempDir dir;
  const tessary::Path missing = dir.path() / "missing";
  auto read = tessary::read_file(missing);
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(IsOsErrorText(read.error(), 2));
  EXPECT_EQ(tessary::os_error_kind_name({2}), "NotFound");
  EXPECT_FALSE(tessary::is_regular_file(missing));

  auto written = tessary::write_file(missing / "x.bin", Bytes{1});
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(IsOsErrorText(written.error(), kPathNotFound));
  auto listed = tessary::list_dir(missing);
  ASSERT_FALSE(listed.ok());
  EXPECT_TRUE(IsOsErrorText(listed.error(), kPathNotFound));

  // A file where a directory should be made.
  ASSERT_TRUE(tessary::write_file(dir.path() / "file", Bytes{1}).ok());
  auto made = tessary::create_dir_all(dir.path() / "file");
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(IsOsErrorText(made.error(), kFileInTheWay));
}

}  // namespace
}  // namespace tess_test
