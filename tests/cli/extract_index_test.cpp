// extract-index as a user runs it: the loose index beside the archive, the
// archive itself, the failure lines, and archives past 4 GiB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/cli_runner.h"
#include "support/file_util.h"
#include "support/ggpk_builder.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;

// Builds n deterministic bytes from a seed: byte i is seed XOR (i*29 + (i>>8)), cut to 8 bits, so
// i=0 gives the seed itself and i=1 gives seed^29. Different seeds or sizes give different
// contents, so a wrong source file shows up as a mismatch.
Bytes Data(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed ^ (i * 29 + (i >> 8)));
  return b;
}

// Checks that a run failed in the one allowed way: no signal, status 1, nothing on standard
// output, and standard error holding exactly "FAIL: " plus the message and a single newline.
void ExpectOneFailLine(const CliResult& r, const std::string& message) {
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "FAIL: " + message + "\n");
}

// The loose Bundles2/_.index.bin sits next to where Content.ggpk would be, and its 1234 bytes must
// be what comes out.
TEST(ExtractIndex, LooseIndexBesideTheArchiveWins) {
  TempDir dir;
  const Bytes loose = Data(1234, 1);
  fs::create_directories(dir / "Bundles2");
  WriteBytes(dir / "Bundles2" / "_.index.bin", loose);
  // The same output path is used in both iterations, so the second run overwrites the first run's
  // file.
  const std::string out = (dir / "out.bin").string();
  // The archive does not exist, and then holds a different index: the loose
  // file wins both times.
  for (bool archive_exists : {false, true}) {
    // Written only in the second iteration; its 10-byte index differs in size from the loose 1234
    // bytes, so reading the archive instead would fail the size check.
    if (archive_exists) WriteBytes(dir / "Content.ggpk", GgpkWithIndex(3, Data(10, 2)));
    CliResult r = RunTessary({"extract-index", (dir / "Content.ggpk").string(), out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "extracted 1234 bytes -> " + out + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(out), loose);
  }
}

TEST(ExtractIndex, BareArchiveNameLooksInTheCurrentDirectory) {
  TempDir dir;
  fs::create_directories(dir / "Bundles2");
  WriteBytes(dir / "Bundles2" / "_.index.bin", Data(5, 3));
  const fs::path saved = fs::current_path();
  // The bare name "Content.ggpk" and the relative output path are resolved against the working
  // directory, so it is switched to the temporary directory for this one run.
  fs::current_path(dir.path());
  // The output's parent directories new/dir do not exist yet; success shows that the command
  // creates them.
  CliResult r = RunTessary({"extract-index", "Content.ggpk", "new/dir/out.bin"});
  // Restored before any check, so later tests in this process do not run inside a directory that
  // TempDir is about to remove.
  fs::current_path(saved);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "extracted 5 bytes -> new/dir/out.bin\n");
  EXPECT_EQ(ReadBytes(dir / "new" / "dir" / "out.bin"), Data(5, 3));
}

TEST(ExtractIndex, ReadsTheArchiveOfEveryVersion) {
  // Version 7 is included alongside 2, 3 and 4; each version gets its own archive and its own
  // trace label.
  for (uint32_t version : {2u, 3u, 4u, 7u}) {
    SCOPED_TRACE(version);
    TempDir dir;
    // The size 70000+version differs for each version, so each success line names its own byte
    // count.
    const Bytes index = Data(70000 + version, uint8_t(version));
    using N = GgpkNode;
    // A decoy directory named Bundles lies on the way and yields nothing.
    WriteBytes(dir / "Content.ggpk",
               BuildGgpk(version, {N::MakeFree(100),
                                   N::MakeDir("", {
                                                      N::MakeDir("Bundles", {N::MakeFile("_.index.bin", Data(9, 9))}),
                                                      N::MakeDir("Bundles2", {N::MakeFile("_.index.bin", index),
                                                                              N::MakeFile("0.bundle.bin", Data(3, 0))}),
                                                  })}));
    // The output directory does not exist yet.
    const std::string out = (dir / "a" / "b" / "_.index.bin").string();
    CliResult r = RunTessary({"extract-index", (dir / "Content.ggpk").string(), out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "extracted " + std::to_string(index.size()) + " bytes -> " + out + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(out), index);
  }
}

// Every case here must fail without creating the output's parent directory "out".
TEST(ExtractIndex, FailuresWriteNothing) {
  TempDir dir;
  const std::string out = (dir / "out" / "out.bin").string();
  using N = GgpkNode;
  struct Case {
    std::string what;
    Bytes archive;
    std::string message;
  };
  // A version-4 archive whose index record claims a length 100000 beyond 44 plus its encoded name,
  // while only 5 data bytes exist, so reading the data runs past the end of the archive.
  GgpkWriter past_end(4);
  {
    const Bytes name = GgpkName(4, "_.index.bin");
    const uint64_t file = past_end.FileRaw(name, Data(5, 0), std::nullopt, uint32_t(44 + name.size() + 100000));
    past_end.SetRootChildren({past_end.Dir("", {past_end.Dir("Bundles2", {file})})});
  }
  // A directory named _.index.bin does not count as a match, so it gives the same message as no
  // index at all; an archive of 11 bytes fails the 12-byte minimum.
  const Case cases[] = {
      {"no index", BuildGgpk(4, {N::MakeDir("", {N::MakeDir("Bundles2", {N::MakeFile("x.bin", Data(1, 0))})})}),
       "get_file('Bundles2/_.index.bin') didn't find any matches."},
      {"a directory in its place",
       BuildGgpk(4, {N::MakeDir("", {N::MakeDir("Bundles2", {N::MakeDir("_.index.bin", {})})})}),
       "get_file('Bundles2/_.index.bin') didn't find any matches."},
      {"data past the end", past_end.Flat(), "Read outside GGPK"},
      {"too short", Bytes(11, 0), "malformed GGPK: the archive is shorter than 12 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "Content.ggpk", c.archive);
    CliResult r = RunTessary({"extract-index", (dir / "Content.ggpk").string(), out});
    ExpectOneFailLine(r, c.message);
    EXPECT_FALSE(fs::exists(dir / "out"));
  }

  // Two Bundles2 directories under the root each hold an index, so the lookup finds more than one
  // match.
  WriteBytes(dir / "Content.ggpk",
             BuildGgpk(3, {N::MakeDir("", {N::MakeDir("Bundles2", {N::MakeFile("_.index.bin", Data(4, 0))}),
                                           N::MakeDir("Bundles2", {N::MakeFile("_.index.bin", Data(6, 0))})})}));
  CliResult several = RunTessary({"extract-index", (dir / "Content.ggpk").string(), out});
  EXPECT_EQ(several.status, 1);
  // Only the message prefix is fixed; the text after it is not checked, but the next check still
  // demands a single line.
  EXPECT_EQ(several.err.rfind("FAIL: get_file('Bundles2/_.index.bin') found multiple matches. ", 0), 0u) << several.err;
  EXPECT_EQ(several.err.find('\n'), several.err.size() - 1);
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(ExtractIndex, MissingArchiveIsShownQuoted) {
  TempDir dir;
  // The file name holds a double quote and a backslash and does not exist.
  const fs::path g = dir / "we\"ird\\name.ggpk";
  CliResult r = RunTessary({"extract-index", g.string(), (dir / "out.bin").string()});
  // In the expected quoted form each quote is written as \" and each backslash as \\, inside outer
  // double quotes.
  std::string quoted = "\"" + dir.path().string() + "/we\\\"ird\\\\name.ggpk\"";
  ExpectOneFailLine(r, "missing ggpk " + quoted);
  EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

TEST(ExtractIndex, UnopenableArchiveShowsTheDebugRendering) {
  // The superuser ignores permission bits, so the open would succeed and the test could not fail
  // as intended.
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not stop the superuser";
  TempDir dir;
  WriteBytes(dir / "Content.ggpk", GgpkWithIndex(3, Data(4, 0)));
  // With no permission bits the open fails with EACCES (13), which the tool prints in its
  // structured form.
  fs::permissions(dir / "Content.ggpk", fs::perms::none);
  CliResult r = RunTessary({"extract-index", (dir / "Content.ggpk").string(), (dir / "out.bin").string()});
  ExpectOneFailLine(r, "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }");
}

// Every malformed archive of versions 3 and 4 must fail with the "malformed GGPK: " prefix and the
// case's own failure text on one line, and must write no output.
TEST(ExtractIndex, HostileArchivesEndWithOneFailLine) {
  TempDir dir;
  for (uint32_t version : {3u, 4u}) {
    for (const MalformedGgpk& c : MalformedGgpkArchives(version)) {
      SCOPED_TRACE(std::to_string(version) + ": " + c.what);
      WriteBytes(dir / "Content.ggpk", c.bytes);
      CliResult r = RunTessary({"extract-index", (dir / "Content.ggpk").string(), (dir / "out.bin").string()});
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("FAIL: malformed GGPK: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.failure), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_FALSE(fs::exists(dir / "out.bin"));
    }
  }
}

TEST(ExtractIndex, ArchivesPastFourGiB) {
  // A sparse archive a little over 4 GiB: the directories and the index
  // record all lie beyond the 4 GiB mark, so their offsets need 64 bits.
  TempDir dir;
  // kFar is 2^32 + 0x1234 = 4294971956, just past the 4 GiB mark.
  const uint64_t kFar = (uint64_t(1) << 32) + 0x1234;
  const Bytes index = Data(4099, 7);
  GgpkWriter w(3, 2);
  // This free record is placed before the seek, so it stays near the start of the file.
  const uint64_t near_free = w.Free(64);
  // Everything written after this lands at or beyond kFar, so the directory and index offsets do
  // not fit in 32 bits.
  w.Seek(kFar);
  const uint64_t b2 = w.Dir("Bundles2", {w.File("_.index.bin", index)});
  // The root's children are the near free record and the root directory that lies far out.
  w.SetRootChildren({near_free, w.Dir("", {b2})});
  w.WriteSparse(dir / "Content.ggpk");
  // ASSERT stops the test here if the file came out too short, since the later checks would then
  // prove nothing about large offsets.
  ASSERT_GT(fs::file_size(dir / "Content.ggpk"), kFar);

  const std::string out = (dir / "out.bin").string();
  CliResult r = RunTessary({"extract-index", (dir / "Content.ggpk").string(), out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "extracted 4099 bytes -> " + out + "\n");
  EXPECT_EQ(ReadBytes(out), index);
}

}  // namespace
}  // namespace tess_test
