// pack: payload file in, bundle file out; unpack gives the payload back.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/cli_runner.h"
#include "support/file_util.h"
#include "support/target_platform.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

uint32_t ChunkCount(const Bytes& bundle) {
  return uint32_t(bundle[36]) | uint32_t(bundle[37]) << 8 | uint32_t(bundle[38]) << 16 | uint32_t(bundle[39]) << 24;
}

TEST(Pack, ThenUnpackGivesThePayloadBack) {
  TempDir dir;
  std::string text;
  while (text.size() < 300000)
    text += "Metadata/Items/Weapons/OneHandWeapons/Claws/Claw" + std::to_string(text.size()) + "\n";
  struct Case {
    const char* what;
    Bytes payload;
    uint32_t chunks;
  };
  const Case cases[] = {
      {"one byte", Bytes{0x42}, 1},
      {"one chunk", Bytes(0x40000, 0x11), 1},
      {"one byte more", Bytes(0x40001, 0x11), 2},
      {"text", ToBytes(text), 2},
  };
  const std::string in = (dir / "payload.bin").string(), bundle = (dir / "out.bin").string(),
                    back = (dir / "back.bin").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(in, c.payload);
    CliResult r = RunTessary({"pack", in, bundle});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes written = ReadBytes(bundle);
    EXPECT_EQ(r.out, "packed " + in + " -> " + bundle + " (" + std::to_string(written.size()) + " bytes)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ChunkCount(written), c.chunks);
    CliResult u = RunTessary({"unpack", bundle, back});
    ASSERT_EQ(u.status, 0) << u.err;
    EXPECT_EQ(ReadBytes(back), c.payload);
    // Text goes through the LZ encoder: well under half its size.
    if (std::string(c.what) == "text") {
      EXPECT_LT(written.size(), c.payload.size() / 4);
    }
  }
}

TEST(Pack, EmptyPayloadGivesTheBareHead) {
  TempDir dir;
  const std::string in = (dir / "empty.bin").string(), bundle = (dir / "out.bin").string();
  WriteBytes(in, {});
  CliResult r = RunTessary({"pack", in, bundle});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "packed " + in + " -> " + bundle + " (60 bytes)\n");
  EXPECT_EQ(ReadBytes(bundle).size(), 60u);
  // A bundle with nothing in it does not unpack.
  CliResult u = RunTessary({"unpack", bundle, (dir / "back.bin").string()});
  EXPECT_EQ(u.status, 1);
  EXPECT_EQ(u.err, "FAIL: failed to unpack index\n");
}

TEST(Pack, FileSystemFailures) {
  TempDir dir;
  const std::string in = (dir / "payload.bin").string();
  WriteBytes(in, Bytes{1, 2, 3});
  // A missing directory is "path not found" (3) on Windows.
  const std::vector<std::pair<std::vector<std::string>, int>> runs = {
      {{"pack", (dir / "missing.bin").string(), (dir / "out.bin").string()}, 2},
      {{"pack", in, (dir / "no" / "dir" / "out.bin").string()}, 3},
  };
  for (const auto& [args, windows_code] : runs) {
    CliResult r = RunTessary(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(IsOsErrorLine(r.err, "FAIL: No such file or directory (os error 2)\n", windows_code));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

}  // namespace
}  // namespace tess_test
