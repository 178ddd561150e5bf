// The Windows build under Wine: Unicode and backslash paths on its command
// line, and the same output files as the Linux build for the same inputs.
// These suites run only when the executable under test is the Windows one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "index/path_hash.h"

#include "support/bundle_builder.h"
#include "support/cli_runner.h"
#include "support/file_util.h"
#include "support/ggpk_builder.h"
#include "support/index_builder.h"
#include "support/os_error_shape.h"
#include "support/stream_builder.h"
#include "support/target_platform.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;

#define SKIP_UNLESS_WINDOWS_TARGET() \
  if (!TargetIsWindows()) GTEST_SKIP() << "the executable under test is not the Windows build"

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& c : b) {
    x = x * 1664525u + 1013904223u;
    c = uint8_t(x >> 27);  // few distinct values, so that there is something to compress
  }
  return b;
}

// A directory name with letters outside ASCII, from two blocks of the BMP and
// one beyond it (a surrogate pair in UTF-16).
const char kUnicodeDir[] = "d\xC3\xBCr \xD0\xB4\xD0\xB8\xD1\x80 \xF0\x9F\x93\xA6";

TEST(WindowsCli, UnicodeAndBackslashPaths) {
  SKIP_UNLESS_WINDOWS_TARGET();
  TempDir dir;
  fs::create_directory(dir / kUnicodeDir);
  const Bytes payload = Pattern(5000, 3);
  WriteBytes(dir / kUnicodeDir / "_.index.bin", UncompressedBundle(payload));
  {
    // Absolute drive paths.
    const std::string in = WindowsPath(dir / kUnicodeDir / "_.index.bin");
    const std::string out = WindowsPath(dir / kUnicodeDir / "payload \xC3\xA9.bin");
    CliResult r = RunTessary({"unpack", in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "unpacked " + in + " -> " + out + " (5000 bytes)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(dir / kUnicodeDir / "payload \xC3\xA9.bin"), payload);
  }
  {
    // Relative paths with backslashes, from the current directory.
    const std::string in = std::string(kUnicodeDir) + "\\_.index.bin";
    const std::string out = std::string(kUnicodeDir) + "\\\xE2\x9C\x93.bin";
    CliResult r = RunTessary({"unpack", in, out}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "unpacked " + in + " -> " + out + " (5000 bytes)\n");
    EXPECT_EQ(ReadBytes(dir / kUnicodeDir / "\xE2\x9C\x93.bin"), payload);
  }
  {
    // extract-index from an archive under a Unicode name, given with
    // backslashes; the output directory is made.
    const Bytes index = Pattern(3000, 5);
    WriteBytes(dir / kUnicodeDir / "Content \xC3\xA9.ggpk", GgpkWithIndex(3, index));
    const std::string g = std::string(kUnicodeDir) + "\\Content \xC3\xA9.ggpk";
    const std::string o = std::string(kUnicodeDir) + "\\\xC3\xBC\\_.index.bin";
    CliResult r = RunTessary({"extract-index", g, o}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "extracted 3000 bytes -> " + o + "\n");
    EXPECT_EQ(ReadBytes(dir / kUnicodeDir / "\xC3\xBC" / "_.index.bin"), index);
  }
  {
    // The quoted rendering doubles the backslashes.
    const std::string g = WindowsPath(dir / kUnicodeDir / "absent.ggpk");
    CliResult r = RunTessary({"extract-index", g, "out.bin"}, dir.path());
    EXPECT_EQ(r.status, 1);
    std::string quoted;
    for (char c : g) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(r.err, "FAIL: missing ggpk \"" + quoted + "\"\n");
  }
  {
    // A missing file under a Unicode name is "not found", code 2.
    CliResult r = RunTessary({"unpack", WindowsPath(dir / kUnicodeDir / "\xC3\xB8.bin"), "x.bin"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(IsOsErrorLine(r.err, "", 2));
  }
}

// --- Parity with the Linux build ---------------------------------------------

// The Linux executable of the same source tree, next to this test program.
std::vector<std::string> LinuxCommand() { return {TESSARY_EXE}; }

// Every regular file under `root`, by relative path with forward slashes.
std::map<std::string, Bytes> FileTree(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = ReadBytes(entry.path());
  return files;
}

// A console text with the platform differences taken out: the separators of
// paths that the tool joined (a backslash, doubled in quoted renderings) and
// the system's wording of an error.
std::string Normalized(std::string text, bool windows) {
  if (windows) {
    std::string slashed;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\') {
        slashed += text[i];
        continue;
      }
      slashed += '/';
      if (i + 1 < text.size() && text[i + 1] == '\\') ++i;
    }
    text = slashed;
  }
  const size_t open = text.rfind(" (os error ");
  if (text.starts_with("FAIL: ") && text.ends_with(")\n") && open != std::string::npos) {
    const std::string body = text.substr(6, text.size() - 7);
    if (IsOsErrorShape(body, std::stoi(text.substr(open + 11)))) return "FAIL: <os error>\n";
  }
  return text;
}

struct ParityCase {
  const char* name;
  std::function<void(const fs::path& dir)> setup;  // writes the inputs
  std::vector<std::string> args;                   // relative paths with '/', the same on both
};

// A virgin index whose first file record is the logical path kDummyPath.
constexpr const char* kDummyPath =
    "Art/Textures/\xC3\x9C"
    "ber.dds";

tessary::IndexPayload VirginIndex() {
  tessary::IndexPayload index;
  index.bundles = {{"Data/a", 1000}, {"Data/b", 2000}};
  index.files = {{tessary::hash_logical_path("art/textures/\xC3\xBC"
                                             "ber.dds"),
                  0, 0, 100},
                 {0x2222, 1, 10, 200},
                 {0x3333, 0, 100, 50}};
  index.remainder = {1, 2, 3, 4, 5};
  return index;
}

Bytes VirginIndexBundle() { return UncompressedBundle(IndexBytes(VirginIndex())); }

// A patch package for merge: its index is the virgin one plus the payload
// bundle "x", which two files point into (one known, one new).
void WritePatch(const fs::path& patch, const std::string& payload_file) {
  fs::create_directories(patch);
  tessary::IndexPayload index = VirginIndex();
  index.bundles.push_back({"x", 77});
  index.files[1] = {0x2222, 2, 0, 40};
  index.files.push_back({0x4444, 2, 40, 37});
  WriteBytes(patch / "_.index.bin", UncompressedBundle(IndexBytes(index)));
  WriteBytes(patch / payload_file, UncompressedBundle(Pattern(77, 9)));
}

const ParityCase kParityCases[] = {
    {"unpack",
     [](const fs::path& dir) {
       BundleSpec spec;
       spec.uncompressed_size = 0x40000 + 300;
       spec.chunks = {StreamBuilder().Block(kKestrel).LongFill(0x41).bytes(), UncompressedStream(Pattern(300, 1))};
       WriteBytes(dir / "_.index.bin", BuildBundle(spec));
     },
     {"unpack", "_.index.bin", "payload.bin"}},
    {"unpack missing input", [](const fs::path&) {}, {"unpack", "absent.bin", "payload.bin"}},
    {"unpack corrupt",
     [](const fs::path& dir) {
       BundleSpec spec;
       spec.uncompressed_size = 10;
       spec.chunks = {StreamBuilder().Block(kKestrel).LongFill(1).Byte(0).bytes()};
       WriteBytes(dir / "_.index.bin", BuildBundle(spec));
     },
     {"unpack", "_.index.bin", "payload.bin"}},
    {"pack empty",
     [](const fs::path& dir) { WriteBytes(dir / "payload.bin", {}); },
     {"pack", "payload.bin", "_.index.bin"}},
    {"pack two chunks",
     [](const fs::path& dir) { WriteBytes(dir / "payload.bin", Pattern(0x40000 + 5000, 2)); },
     {"pack", "payload.bin", "_.index.bin"}},
    {"extract-index loose",
     [](const fs::path& dir) {
       fs::create_directories(dir / "game" / "Bundles2");
       WriteBytes(dir / "game" / "Bundles2" / "_.index.bin", Pattern(3000, 4));
     },
     {"extract-index", "game/Content.ggpk", "out/deep/_.index.bin"}},
    {"extract-index archive",
     [](const fs::path& dir) {
       fs::create_directories(dir / "game");
       WriteBytes(dir / "game" / "Content.ggpk", GgpkWithIndex(4, Pattern(70000, 6)));
     },
     {"extract-index", "game/Content.ggpk", "out/_.index.bin"}},
    {"extract-index missing", [](const fs::path&) {}, {"extract-index", "game/Content.ggpk", "out/_.index.bin"}},
    {"merge",
     [](const fs::path& dir) {
       WriteBytes(dir / "_.index.bin", VirginIndexBundle());
       WritePatch(dir / "patches" / "one", "N.bundle.bin");
       WritePatch(dir / "patches" / "two", "x.bundle.bin");
     },
     {"merge", "_.index.bin", "out/Bundles2", "patches/one", "patches/two", "patches/one/"}},
    {"merge without payload bundle",
     [](const fs::path& dir) {
       WriteBytes(dir / "_.index.bin", VirginIndexBundle());
       fs::create_directories(dir / "patches" / "empty");
     },
     {"merge", "_.index.bin", "out", "patches/empty"}},
    {"make-dummy",
     [](const fs::path& dir) { WriteBytes(dir / "_.index.bin", VirginIndexBundle()); },
     {"make-dummy", "_.index.bin", "pkg", kDummyPath, "dummy"}},
    {"merge a dummy package",
     [](const fs::path& dir) {
       WriteBytes(dir / "_.index.bin", VirginIndexBundle());
       fs::create_directories(dir / "pkg" / "Bundles2");
       // What make-dummy writes, made here so that merge is checked alone.
       tessary::IndexPayload index = VirginIndex();
       index.bundles.push_back({"dummy", 27});
       index.files[0] = {index.files[0].path_hash, 2, 0, 27};
       WriteBytes(dir / "pkg" / "Bundles2" / "_.index.bin", UncompressedBundle(IndexBytes(index)));
       WriteBytes(dir / "pkg" / "Bundles2" / "N.bundle.bin",
                  UncompressedBundle(ToBytes("QUIB_DUMMY_PATCH_PAYLOAD_V1")));
     },
     {"merge", "_.index.bin", "out", "pkg/Bundles2"}},
    {"make-dummy path not in index",
     [](const fs::path& dir) { WriteBytes(dir / "_.index.bin", VirginIndexBundle()); },
     {"make-dummy", "_.index.bin", "pkg", "Art/Missing.DDS", "dummy"}},
};

TEST(WindowsCli, SameResultsAsTheLinuxBuild) {
  SKIP_UNLESS_WINDOWS_TARGET();
  for (const ParityCase& c : kParityCases) {
    SCOPED_TRACE(c.name);
    TempDir linux_dir, windows_dir;
    c.setup(linux_dir.path());
    c.setup(windows_dir.path());

    std::vector<std::string> linux_argv = LinuxCommand(), windows_argv = TessaryCommand();
    linux_argv.insert(linux_argv.end(), c.args.begin(), c.args.end());
    windows_argv.insert(windows_argv.end(), c.args.begin(), c.args.end());
    CliResult on_linux = RunProgram(linux_argv, linux_dir.path());
    CliResult on_windows = RunProgram(windows_argv, windows_dir.path());

    EXPECT_EQ(on_windows.status, on_linux.status);
    EXPECT_EQ(Normalized(on_windows.out, true), Normalized(on_linux.out, false));
    EXPECT_EQ(Normalized(on_windows.err, true), Normalized(on_linux.err, false));
    const auto linux_files = FileTree(linux_dir.path()), windows_files = FileTree(windows_dir.path());
    std::vector<std::string> linux_names, windows_names;
    for (const auto& [name, bytes] : linux_files) linux_names.push_back(name);
    for (const auto& [name, bytes] : windows_files) windows_names.push_back(name);
    ASSERT_EQ(windows_names, linux_names);
    for (const auto& [name, bytes] : linux_files) EXPECT_TRUE(windows_files.at(name) == bytes) << name << " differs";
  }
}

}  // namespace
}  // namespace tess_test
