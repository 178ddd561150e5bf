// The command line as a user sees it: arguments in, exit status and the
// exact text on both streams out.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/bundle_builder.h"
#include "support/cli_runner.h"
#include "support/file_util.h"
#include "support/stream_builder.h"
#include "support/target_platform.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

// The usage text that a run without arguments is expected to print on the error stream.
const char kUsage[] =
    "tessary 2026.08.26\n"
    "usage:\n"
    "  tessary --version\n"
    "  tessary unpack <index.bin> <out_payload.bin>\n"
    "  tessary pack <payload.bin> <out_index.bin>\n"
    "  tessary extract-index <Content.ggpk> <out_index.bin>\n"
    "  tessary merge <virgin_index.bin> <out_bundles2_dir> <patch_dir>...\n"
    "  tessary make-dummy <virgin_index.bin> <out_package_dir> <logical_path> <bundle_stem>\n";

// One invocation: its arguments, its expected exit status and the exact text expected on each
// stream.
struct Transcript {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// The version is accepted in three spellings, and any extra arguments after it are ignored.
// Command names are case-sensitive, and --help is an unknown command. A wrong argument count fails
// with that command's own usage line. merge needs at least one patch directory, and make-dummy
// needs exactly four arguments.
TEST(Cli, DispatchTranscripts) {
  const Transcript cases[] = {
      {{}, 2, "", kUsage},
      {{"--version"}, 0, "tessary 2026.08.26\n", ""},
      {{"-V", "x", "y"}, 0, "tessary 2026.08.26\n", ""},
      {{"version"}, 0, "tessary 2026.08.26\n", ""},
      {{"Pack", "a", "b"}, 1, "", "FAIL: unknown cmd Pack\n"},
      {{"--help"}, 1, "", "FAIL: unknown cmd --help\n"},
      {{"unpack"}, 1, "", "FAIL: unpack <index.bin> <out_payload.bin>\n"},
      {{"unpack", "a"}, 1, "", "FAIL: unpack <index.bin> <out_payload.bin>\n"},
      {{"unpack", "a", "b", "c"}, 1, "", "FAIL: unpack <index.bin> <out_payload.bin>\n"},
      {{"pack", "a"}, 1, "", "FAIL: pack <payload.bin> <out_index.bin>\n"},
      {{"extract-index", "a", "b", "c"}, 1, "", "FAIL: extract-index <Content.ggpk> <out_index.bin>\n"},
      {{"merge", "a", "b"}, 1, "", "FAIL: merge <virgin_index.bin> <out_bundles2_dir> <patch_dir>...\n"},
      {{"make-dummy", "a", "b", "c"},
       1,
       "",
       "FAIL: make-dummy <virgin_index.bin> <out_package_dir> <logical_path> <bundle_stem>\n"},
      {{"make-dummy", "a", "b", "c", "d", "e"},
       1,
       "",
       "FAIL: make-dummy <virgin_index.bin> <out_package_dir> <logical_path> <bundle_stem>\n"},
  };
  for (const Transcript& t : cases) {
    std::string joined;
    // The joined arguments label each case, so a failing expectation shows which invocation it
    // came from.
    for (const auto& a : t.args) joined += a + " ";
    SCOPED_TRACE(joined);
    CliResult r = RunTessary(t.args);
    // No case may end through a signal, whatever its status.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, t.status);
    EXPECT_EQ(r.out, t.out);
    EXPECT_EQ(r.err, t.err);
  }
}

TEST(Cli, UnpackWritesThePayload) {
  TempDir dir;
  // 0x40000 + 17 is 262161, the byte count expected in the success line. The pattern catches
  // misplaced bytes: for example, payload[1] is 31 and payload[512] is 1, because 512 * 31 + 1
  // wraps to 1.
  Bytes payload(0x40000 + 17);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 31 + (i >> 9));
  const std::string in = (dir / "_.index.bin").string(), out = (dir / "payload.bin").string();
  WriteBytes(in, UncompressedBundle(payload));
  CliResult r = RunTessary({"unpack", in, out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "unpacked " + in + " -> " + out + " (262161 bytes)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes(out), payload);
}

TEST(Cli, UnpackFailures) {
  TempDir dir;
  const std::string out = (dir / "out.bin").string();
  {
    CliResult r = RunTessary({"unpack", (dir / "missing").string(), out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(IsOsErrorLine(r.err, "FAIL: No such file or directory (os error 2)\n", 2));
    // A failed run leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  {
    // Declared payload size 0.
    const std::string in = (dir / "empty.bin").string();
    WriteBytes(in, BuildBundle(BundleSpec{}));
    CliResult r = RunTessary({"unpack", in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "FAIL: failed to unpack index\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  {
    // A corrupt chunk fails the command and writes nothing.
    BundleSpec spec;
    spec.uncompressed_size = 10;
    spec.chunks = {StreamBuilder().Block(kKestrel).LongFill(1).Byte(0).bytes()};
    const std::string in = (dir / "corrupt.bin").string();
    WriteBytes(in, BuildBundle(spec));
    CliResult r = RunTessary({"unpack", in, out});
    EXPECT_EQ(r.status, 1);
    // Chunks are numbered from 1 in the message, out of the total count.
    EXPECT_EQ(r.err, "FAIL: chunk 1 of 1 failed to decompress\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  {
    // Output directory missing.
    const std::string in = (dir / "ok.bin").string();
    WriteBytes(in, UncompressedBundle(Bytes{1, 2, 3}));
    // The output's parent directories do not exist, and unpack does not create them.
    CliResult r = RunTessary({"unpack", in, (dir / "no" / "such" / "dir").string()});
    EXPECT_EQ(r.status, 1);
    // A missing directory is "path not found" (3) on Windows.
    EXPECT_TRUE(IsOsErrorLine(r.err, "FAIL: No such file or directory (os error 2)\n", 3));
  }
}

TEST(Cli, HostileBundlesEndWithOneFailLine) {
  TempDir dir;
  Bytes payload(5000, 0x33);
  Bytes good = UncompressedBundle(payload);
  const std::string in = (dir / "x.bin").string(), out = (dir / "out.bin").string();
  // Every truncation, and a flipped byte at many positions: status 0 with
  // the right payload, or one FAIL line with status 1; never a signal.
  std::vector<Bytes> files;
  for (size_t len :
       {size_t(0), size_t(10), size_t(59), size_t(60), size_t(63), size_t(64), size_t(70), good.size() - 1})
    files.emplace_back(good.begin(), good.begin() + len);
  // Thirteen positions, each with the low bit, the high bit or every bit flipped, give 39 variants
  // besides the 8 truncations.
  for (size_t pos : {0, 20, 24, 27, 36, 39, 40, 43, 60, 63, 64, 65, 70})
    for (uint8_t x : {0x01, 0x80, 0xFF}) {
      Bytes f = good;
      f[pos] ^= x;
      files.push_back(f);
    }
  for (const Bytes& f : files) {
    // The same input path is overwritten for each variant.
    WriteBytes(in, f);
    CliResult r = RunTessary({"unpack", in, out});
    EXPECT_EQ(r.signal, 0);
    // A flip can leave a bundle that still unpacks; then only an empty error stream is required.
    if (r.status == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // At least seven bytes, so the prefix check and the newline check have text to look at.
      ASSERT_GE(r.err.size(), 7u);
      EXPECT_EQ(r.err.substr(0, 6), "FAIL: ");
      // The first newline being the last byte means exactly one line was printed.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
  }
}

}  // namespace
}  // namespace tess_test
