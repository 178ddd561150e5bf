// pack: payload file in, bundle file out; unpack gives the payload back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/cli_runner.h"
#include "support/file_util.h"
#include "support/target_platform.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

// Reads the chunk count as a little-endian 32-bit value from bytes 36 to 39 of the bundle head.
uint32_t ChunkCount(const Bytes& bundle) {
  return uint32_t(bundle[36]) | uint32_t(bundle[37]) << 8 | uint32_t(bundle[38]) << 16 | uint32_t(bundle[39]) << 24;
}

TEST(Pack, ThenUnpackGivesThePayloadBack) {
  TempDir dir;
  std::string text;
  // Repeated item paths of roughly 50 bytes each are appended until the text reaches 300000 bytes,
  // which is more than 0x40000 (262144) and so needs two chunks.
  while (text.size() < 300000)
    text += "Metadata/Items/Weapons/OneHandWeapons/Claws/Claw" + std::to_string(text.size()) + "\n";
  struct Case {
    const char* what;
    Bytes payload;
    uint32_t chunks;
  };
  // The chunk boundary is at 0x40000 bytes: exactly that many fit in one chunk, and one byte more
  // starts a second chunk.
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
    // The size in the success line is the size of the written bundle file, not of the payload.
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
  // An empty payload produces only the 60-byte head with no chunks after it.
  EXPECT_EQ(r.out, "packed " + in + " -> " + bundle + " (60 bytes)\n");
  EXPECT_EQ(ReadBytes(bundle).size(), 60u);
  // A bundle with nothing in it does not unpack.
  CliResult u = RunTessary({"unpack", bundle, (dir / "back.bin").string()});
  EXPECT_EQ(u.status, 1);
  // The empty bundle is rejected on unpack with the generic unpack failure line.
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
  // A missing input file and a missing output directory both print os error 2 on POSIX systems; on
  // Windows the codes differ (2 and 3), so each run carries its own code.
  for (const auto& [args, windows_code] : runs) {
    CliResult r = RunTessary(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(IsOsErrorLine(r.err, "FAIL: No such file or directory (os error 2)\n", windows_code));
  }
  // Neither run may leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
}

TEST(Pack, OneThreadOrManyGiveTheSameFiles) {
  // TESSARY_THREADS=1 runs every chunk on the main thread; 4 threads run
  // them in parallel even on a machine with one core. A corrupt chunk is
  // reported alike.
  TempDir dir;
  Bytes payload;
  // The payload is 3*0x40000 + 500 = 786932 bytes, so it fills three whole chunks plus a 500-byte
  // fourth. Multiplying by 7919 modulo 100003 varies the numbers, so the lines are not all alike.
  for (size_t i = 0; payload.size() < 3 * 0x40000 + 500; ++i) {
    std::string line = "Art/Textures/Stone_" + std::to_string(i * 7919 % 100003) + ".dds\n";
    payload.insert(payload.end(), line.begin(), line.end());
  }
  const std::string in = (dir / "payload.bin").string();
  WriteBytes(in, payload);
  Bytes bundles[2];
  for (int k = 0; k < 2; ++k) {
    const char* threads = k == 0 ? "1" : "4";
    SCOPED_TRACE(threads);
    ::setenv("TESSARY_THREADS", threads, 1);
    const std::string bundle = (dir / ("out" + std::string(threads) + ".bin")).string();
    const std::string back = (dir / ("back" + std::string(threads) + ".bin")).string();
    CliResult p = RunTessary({"pack", in, bundle});
    CliResult u = RunTessary({"unpack", bundle, back});
    bundles[k] = ReadBytes(bundle);
    // The third chunk's block header spoiled (the chunks follow the 60-byte
    // head and four sizes).
    Bytes corrupt = bundles[k];
    // 76 is the 60-byte head plus four 4-byte sizes, so the loop adds the first two chunk sizes to
    // reach the first byte of the third chunk. Only the low three bytes of each size are read.
    size_t third = 76;
    for (size_t i = 0; i < 2; ++i)
      third += size_t(corrupt[60 + 4 * i]) | size_t(corrupt[61 + 4 * i]) << 8 | size_t(corrupt[62 + 4 * i]) << 16;
    corrupt[third] = 0x0D;
    WriteBytes(dir / "corrupt.bin", corrupt);
    CliResult c = RunTessary({"unpack", (dir / "corrupt.bin").string(), back + ".2"});
    ::unsetenv("TESSARY_THREADS");
    ASSERT_EQ(p.status, 0) << p.err;
    ASSERT_EQ(u.status, 0) << u.err;
    EXPECT_TRUE(ReadBytes(back) == payload);
    // Chunks are counted from one, so the spoiled third chunk is reported as "chunk 3 of 4" with
    // either thread count.
    EXPECT_EQ(c.err, "FAIL: chunk 3 of 4 failed to decompress\n");
  }
  // Packing must be byte-for-byte identical whether chunks run on one thread or on four.
  EXPECT_TRUE(bundles[0] == bundles[1]);
}

}  // namespace
}  // namespace tess_test
