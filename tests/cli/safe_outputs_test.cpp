// What a failing or misused command must never do: lose an earlier file,
// leave a partial one or debris behind, overwrite its own input, write
// outside its output directory, or read without bound. Every run ends in
// success with every byte intact, or in one "FAIL: " line.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "cli/patch_fixture.h"
#include "support/bundle_builder.h"
#include "support/cli_runner.h"
#include "support/stream_builder.h"
#include "support/target_platform.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;
using tessary::hash_logical_path;
using tessary::IndexPayload;

// Every file under `root` with its bytes, by relative path.
std::map<std::string, Bytes> Tree(const fs::path& root) {
  std::map<std::string, Bytes> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).generic_string();
    files[name] = e.is_regular_file() ? ReadBytes(e.path()) : Bytes{'/'};
  }
  return files;
}

// The separator the tool puts between the paths it joins, doubled when a
// message quotes the path.
std::string QuotedSep() { return TargetIsWindows() ? "\\\\" : "/"; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

void ExpectFailLine(const CliResult& r, const std::string& message) {
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "FAIL: " + message + "\n");
}

// A patch directory named Bundles2 whose payload bundle holds `payload`, at
// offset 0 for the file `logical`.
void WritePatch(const fs::path& dir, const std::string& logical, const Bytes& payload) {
  fs::create_directories(dir);
  IndexPayload index = VirginIndex();
  index.bundles.push_back({"N", uint32_t(payload.size())});
  index.files.push_back({hash_logical_path(logical), 3, 0, uint32_t(payload.size())});
  WriteIndexFile(dir / "_.index.bin", index);
  WriteBytes(dir / "N.bundle.bin", UncompressedBundle(payload));
}

// The bytes the index in `bundles2` gives for `logical`, read from its bundle.
Bytes ReadThroughIndex(const fs::path& bundles2, const std::string& logical) {
  IndexPayload index = ReadIndexFile(bundles2 / "_.index.bin");
  const uint64_t hash = hash_logical_path(logical);
  for (auto it = index.files.rbegin(); it != index.files.rend(); ++it) {
    if (it->path_hash != hash) continue;
    auto payload =
        tessary::decompress_bundle(ReadBytes(bundles2 / (index.bundles[it->bundle_index].name + ".bundle.bin")));
    if (!payload || it->offset + it->size > payload->size()) return {};
    return Bytes(payload->begin() + it->offset, payload->begin() + it->offset + it->size);
  }
  return {};
}

TEST(SafeOutputs, SuccessiveMergesKeepEveryPatch) {
  TempDir dir;
  WriteIndexFile(dir / "virgin.bin", VirginIndex());
  const Bytes one = ToBytes("the first patch's bytes"), two = ToBytes("and the second's");
  WritePatch(dir / "pk1" / "Bundles2", "art/a.dds", one);
  WritePatch(dir / "pk2" / "Bundles2", "audio/new.ogg", two);
  const fs::path out = dir / "out";

  CliResult first =
      RunTessary({"merge", (dir / "virgin.bin").string(), out.string(), (dir / "pk1" / "Bundles2").string()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "merged patch " + (dir / "pk1" / "Bundles2").string() +
                           " -> Quib_Bundles2_0.bundle.bin (redirects updated=1, added=0)\n"
                           "wrote merged Bundles2 -> " +
                           out.string() + "\n");
  // The second merge reads the first one's index and writes over it.
  CliResult second =
      RunTessary({"merge", (out / "_.index.bin").string(), out.string(), (dir / "pk2" / "Bundles2").string()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "merged patch " + (dir / "pk2" / "Bundles2").string() +
                            " -> Quib_Bundles2_1.bundle.bin (redirects updated=0, added=1)\n"
                            "wrote merged Bundles2 -> " +
                            out.string() + "\n");

  const IndexPayload merged = ReadIndexFile(out / "_.index.bin");
  ASSERT_EQ(merged.bundles.size(), 5u);
  EXPECT_EQ(merged.bundles[3].name, "Quib_Bundles2_0");
  EXPECT_EQ(merged.bundles[4].name, "Quib_Bundles2_1");
  EXPECT_EQ(ReadThroughIndex(out, "art/a.dds"), one);
  EXPECT_EQ(ReadThroughIndex(out, "audio/new.ogg"), two);
  EXPECT_EQ(ReadBytes(out / "Quib_Bundles2_0.bundle.bin"), ReadBytes(dir / "pk1" / "Bundles2" / "N.bundle.bin"));

  // A third merge into a fresh directory from the merged index skips the
  // names its bundle records already use.
  CliResult third = RunTessary(
      {"merge", (out / "_.index.bin").string(), (dir / "out2").string(), (dir / "pk1" / "Bundles2").string()});
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_NE(third.out.find("-> Quib_Bundles2_2.bundle.bin"), std::string::npos) << third.out;
}

TEST(SafeOutputs, AnOutputThatIsAnInputIsRefused) {
  TempDir dir;
  const std::string d = dir.path().string();
  WriteIndexFile(dir / "v.bin", VirginIndex());
  WriteBytes(dir / "payload.bin", Bytes(3000, 0x41));
  WriteBytes(dir / "Content.ggpk", ToBytes("not really an archive"));
  fs::create_directories(dir / "Bundles2");
  WriteIndexFile(dir / "Bundles2" / "_.index.bin", VirginIndex());
  fs::create_hard_link(dir / "v.bin", dir / "link.bin");
  fs::create_directories(dir / "sub");
  WritePatch(dir / "pk" / "Bundles2", "art/a.dds", Bytes{1, 2, 3});
  fs::create_directories(dir / "pkg" / "Bundles2");
  WriteIndexFile(dir / "pkg" / "Bundles2" / "_.index.bin", VirginIndex());

  struct Case {
    std::vector<std::string> args;
    std::string output, input;  // as the message quotes them
  };
  const Case cases[] = {
      {{"unpack", d + "/v.bin", d + "/v.bin"}, d + "/v.bin", d + "/v.bin"},
      {{"unpack", d + "/v.bin", d + "/link.bin"}, d + "/link.bin", d + "/v.bin"},
      {{"pack", d + "/payload.bin", d + "/sub/../payload.bin"}, d + "/sub/../payload.bin", d + "/payload.bin"},
      {{"extract-index", d + "/Content.ggpk", d + "/Content.ggpk"}, d + "/Content.ggpk", d + "/Content.ggpk"},
      {{"extract-index", d + "/Content.ggpk", d + "/Bundles2/_.index.bin"},
       d + "/Bundles2/_.index.bin",
       d + QuotedSep() + "Bundles2" + QuotedSep() + "_.index.bin"},
      {{"make-dummy", d + "/pkg/Bundles2/_.index.bin", d + "/pkg", "art/a.dds", "S"},
       d + "/pkg" + QuotedSep() + "Bundles2" + QuotedSep() + "_.index.bin",
       d + "/pkg/Bundles2/_.index.bin"},
      {{"merge", d + "/v.bin", d + "/pk/Bundles2", d + "/pk/Bundles2"},
       d + "/pk/Bundles2" + QuotedSep() + "_.index.bin",
       d + "/pk/Bundles2" + QuotedSep() + "_.index.bin"},
  };
  const auto before = Tree(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.output);
    CliResult r = RunTessary(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "FAIL: output " + Quoted(c.output) + " is the same file as input " + Quoted(c.input) + "\n");
    EXPECT_EQ(Tree(dir.path()), before);
  }
}

TEST(SafeOutputs, FailuresLeaveNoDebris) {
  TempDir dir;
  const std::string d = dir.path().string();
  WriteIndexFile(dir / "v.bin", VirginIndex());
  const std::string text = "plain text, no bundle";
  WriteBytes(dir / "not_an_index.bundle", ToBytes(text));
  const std::string not_a_bundle =
      "FAIL: bundle is truncated: " + std::to_string(text.size()) + " bytes, shorter than its 60-byte head\n";
  fs::create_directories(dir / "adir");
  WritePatch(dir / "pk" / "Bundles2", "art/a.dds", Bytes{1, 2, 3});
  // An earlier merge's output whose index name is taken by a directory: the
  // new bundle is written, the index is not, and the bundle goes again.
  fs::create_directories(dir / "blocked" / "_.index.bin" / "x");

  struct Case {
    std::vector<std::string> args;
    std::string err;
    int windows_code;  // a file-system error: its Win32 code (else 0)
  };
  const Case cases[] = {
      {{"merge", d + "/not_an_index.bundle", d + "/out", d + "/adir"}, not_a_bundle, 0},
      {{"merge", d + "/v.bin", d + "/out/deep", d + "/adir"},
       "FAIL: no payload bundle in " + Quoted(d + "/adir") + "\n",
       0},
      {{"merge", d + "/v.bin", d + "/blocked", d + "/pk/Bundles2"}, "FAIL: Is a directory (os error 21)\n", 5},
      {{"make-dummy", d + "/not_an_index.bundle", d + "/out", "art/a.dds", "S"}, not_a_bundle, 0},
      {{"extract-index", d + "/missing.ggpk", d + "/out/x/_.index.bin"},
       "FAIL: missing ggpk " + Quoted(d + "/missing.ggpk") + "\n",
       0},
      {{"unpack", d + "/not_an_index.bundle", d + "/out.bin"}, not_a_bundle, 0},
  };
  const auto before = Tree(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    CliResult r = RunTessary(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("wrote"), std::string::npos);
    if (c.windows_code != 0) {
      EXPECT_TRUE(IsOsErrorLine(r.err.substr(r.err.find("FAIL: ")), c.err, c.windows_code));
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(Tree(dir.path()), before);
  }
}

TEST(SafeOutputs, UnpackWrittenInPiecesIsAllOrNothing) {
  // 37 chunks: the payload is written in several pieces while it decodes.
  TempDir dir;
  const std::string d = dir.path().string();
  Bytes payload(36 * 0x40000 + 5);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t((i >> 18) * 7 + i % 251);
  BundleSpec spec;
  spec.uncompressed_size = payload.size();
  for (size_t pos = 0; pos < payload.size(); pos += 0x40000) {
    const size_t n = std::min<size_t>(0x40000, payload.size() - pos);
    spec.chunks.push_back(UncompressedStream(Bytes(payload.begin() + pos, payload.begin() + pos + n)));
  }
  WriteBytes(dir / "good.bin", BuildBundle(spec));
  spec.chunks.back()[0] = 0x0D;  // not a block header
  WriteBytes(dir / "bad.bin", BuildBundle(spec));

  // A new output, then one over the existing file.
  for (const char* what : {"new", "existing"}) {
    SCOPED_TRACE(what);
    CliResult r = RunTessary({"unpack", d + "/good.bin", d + "/out.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadBytes(dir / "out.bin") == payload);
  }
  // The last chunk fails after the pieces before it are written: the
  // earlier file stays and nothing is left beside it; where the output
  // cannot be made, the failing chunk is still what is reported.
  WriteBytes(dir / "out.bin", ToBytes("earlier result"));
  const auto before = Tree(dir.path());
  for (const std::string& out : {d + "/out.bin", d + "/new.bin", d + "/no/out.bin"}) {
    SCOPED_TRACE(out);
    ExpectFailLine(RunTessary({"unpack", d + "/bad.bin", out}), "chunk 37 of 37 failed to decompress");
    EXPECT_EQ(Tree(dir.path()), before);
  }
}

TEST(SafeOutputs, MakeDummyStems) {
  TempDir dir;
  WriteIndexFile(dir / "v.bin", VirginIndex());
  const std::string v = (dir / "v.bin").string(), pkg = (dir / "pkg").string();
  const std::pair<std::string, std::string> bad[] = {
      {"../../escaped", "it has an empty, \".\" or \"..\" component"},
      {"Data/../../x", "it has an empty, \".\" or \"..\" component"},
      {"./x", "it has an empty, \".\" or \"..\" component"},
      {"a//b", "it has an empty, \".\" or \"..\" component"},
      {"a/", "it has an empty, \".\" or \"..\" component"},
      {"", "it is empty"},
      {"/abs/x", "it is an absolute path"},
      {"Data\\x", "it contains a backslash"},
  };
  for (const auto& [stem, why] : bad) {
    SCOPED_TRACE(stem);
    std::string quoted;
    for (char c : stem) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    ExpectFailLine(RunTessary({"make-dummy", v, pkg, "art/a.dds", stem}),
                   "invalid bundle stem \"" + quoted + "\": " + why);
    EXPECT_EQ(Tree(dir.path()), (std::map<std::string, Bytes>{{"v.bin", ReadBytes(dir / "v.bin")}}));
  }

  // A stem shaped like the index's own bundle names makes its directories
  // under Bundles2, and the package merges.
  CliResult r = RunTessary({"make-dummy", v, pkg, "art/a.dds", "Data/MyPatch"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path b2 = dir / "pkg" / "Bundles2";
  std::set<std::string> names;
  for (const auto& [name, bytes] : Tree(b2)) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"Data", "Data/MyPatch.bundle.bin", "N.bundle.bin", "_.index.bin"}));
  EXPECT_EQ(ReadIndexFile(b2 / "_.index.bin").bundles.back(), (tessary::BundleRecord{"Data/MyPatch", 27}));
  EXPECT_EQ(ReadThroughIndex(b2, "art/a.dds"), ToBytes("QUIB_DUMMY_PATCH_PAYLOAD_V1"));
  CliResult m = RunTessary({"merge", v, (dir / "out").string(), b2.string()});
  EXPECT_EQ(m.status, 0) << m.err;
}

TEST(SafeOutputs, InputsAreSizedBeforeTheyAreRead) {
  TempDir dir;
  const std::string d = dir.path().string();
  // Sparse files: nothing of them is ever read.
  for (const auto& [name, size] :
       {std::pair<std::string, uintmax_t>{"big.bin", uintmax_t(1) << 31}, {"huge.bin", (uintmax_t(1) << 32) + 1}}) {
    WriteBytes(dir / name, {});
    fs::resize_file(dir / name, size);
  }
  ExpectFailLine(RunTessary({"pack", d + "/big.bin", d + "/out.bin"}),
                 "payload of 2147483648 bytes is too large for a bundle (limit 2147483647 bytes)");
  ExpectFailLine(RunTessary({"unpack", d + "/huge.bin", d + "/out.bin"}),
                 "bundle file of 4294967297 bytes is too large (limit 4294967296 bytes)");
  EXPECT_FALSE(fs::exists(dir / "out.bin"));
  if (!TargetIsWindows()) {
    // A device without end is read up to the limit, and no further.
    ExpectFailLine(RunTessary({"pack", "/dev/zero", d + "/out.bin"}),
                   "payload is too large for a bundle (more than 2147483647 bytes)");
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
  }
}

// A small file system of its own, mounted for the test when the test runs as
// the superuser; unmounted again at the end.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    mounted_ = geteuid() == 0 && ::mount("tessary-test", at.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount(at_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(SafeOutputs, FullDiskKeepsTheEarlierFiles) {
  TempDir dir;
  SmallFileSystem small(dir / "small");
  if (!small.mounted()) GTEST_SKIP() << "mounting a small file system needs the superuser";
  const std::string d = dir.path().string(), s = (dir / "small").string();
  // Inputs outside; outputs on the small file system, where earlier
  // results are already.
  // 1 MiB that does not compress.
  Bytes big(1 << 20);
  uint32_t x = 1;
  for (uint8_t& b : big) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  WriteBytes(dir / "big.bundle", UncompressedBundle(big));
  WriteBytes(dir / "payload.bin", big);
  WriteIndexFile(dir / "v.bin", VirginIndex());
  WritePatch(dir / "pk" / "Bundles2", "art/a.dds", big);
  WriteBytes(dir / "small" / "out.bin", ToBytes("earlier result"));
  CliResult earlier = RunTessary({"make-dummy", d + "/v.bin", s + "/merged", "art/b.dds", "Stem"});
  ASSERT_EQ(earlier.status, 0) << earlier.err;

  const std::vector<std::vector<std::string>> runs = {
      {"unpack", d + "/big.bundle", s + "/out.bin"},
      {"pack", d + "/payload.bin", s + "/out.bin"},
      {"merge", d + "/v.bin", s + "/merged/Bundles2", d + "/pk/Bundles2"},
      {"merge", d + "/v.bin", s + "/new/Bundles2", d + "/pk/Bundles2"},
  };
  const auto before = Tree(dir / "small");
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[2]);
    CliResult r = RunTessary(args);
    EXPECT_EQ(r.status, 1);
    // "disk full" (112) on Windows.
    EXPECT_TRUE(IsOsErrorLine(r.err.substr(std::min(r.err.size(), r.err.find("FAIL: "))),
                              "FAIL: No space left on device (os error 28)\n", 112));
    EXPECT_EQ(Tree(dir / "small"), before);
  }
}

}  // namespace
}  // namespace tess_test
