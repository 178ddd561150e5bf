// Input files mapped where the platform allows and read otherwise: the same
// bytes, limits and failures either way.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <optional>
#include <string>
#include <thread>

#include "platform/input_file.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

std::string TooLarge(std::optional<uint64_t> size) {
  return size ? "too large: " + std::to_string(*size) : std::string("too large");
}

Bytes Contents(const tessary::InputFile& file) { return Bytes(file.bytes().begin(), file.bytes().end()); }

TEST(InputFile, RegularFilesAreMappedWithTheirLimit) {
  TempDir dir;
  Bytes data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 >> 3);
  WriteBytes(dir / "data.bin", data);
  WriteBytes(dir / "empty.bin", {});

  auto file = tessary::InputFile::open(dir / "data.bin", data.size(), TooLarge);
  ASSERT_TRUE(file) << file.error();
  EXPECT_TRUE(file->is_mapped());
  EXPECT_TRUE(Contents(*file) == data);

  auto empty = tessary::InputFile::open(dir / "empty.bin", 0, TooLarge);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->size(), 0u);

  auto over = tessary::InputFile::open(dir / "data.bin", data.size() - 1, TooLarge);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "too large: 100000");

  // A missing file fails as reading it does, with the system's text.
  auto missing = tessary::InputFile::open(dir / "missing.bin", 100, TooLarge);
  auto read = tessary::read_file(dir / "missing.bin");
  ASSERT_FALSE(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(missing.error(), read.error());
}

#ifndef _WIN32
TEST(InputFile, PipesAreRead) {
  // A named pipe is not mapped: it is read to its end, under the same limit.
  TempDir dir;
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (size_t limit : {size_t(5000), size_t(4999)}) {
    SCOPED_TRACE(limit);
    std::thread writer([&] { WriteBytes(fifo, Bytes(5000, 0x5A)); });
    auto file = tessary::InputFile::open(fifo, limit, TooLarge);
    writer.join();
    if (limit == 5000) {
      ASSERT_TRUE(file) << file.error();
      EXPECT_FALSE(file->is_mapped());
      EXPECT_TRUE(Contents(*file) == Bytes(5000, 0x5A));
    } else {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error(), "too large");
    }
  }
}
#endif

}  // namespace
}  // namespace tess_test
