// merge: patch packages over the virgin index, checked by parsing what the
// command writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/patch_fixture.h"
#include "support/cli_runner.h"
#include "support/target_platform.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;
using tessary::FileRecord;
using tessary::hash_logical_path;
using tessary::IndexPayload;

// The success line expected for one patch, showing the bundle file name it was given and the
// counts of redirects updated and added.
std::string Line(const fs::path& patch, const std::string& bundle, int updated, int added) {
  return "merged patch " + patch.string() + " -> " + bundle + " (redirects updated=" + std::to_string(updated) +
         ", added=" + std::to_string(added) + ")\n";
}

// A patch directory: its own index (the virgin one plus the given bundle
// records and file records) and a payload bundle file of arbitrary bytes;
// merge copies it without reading inside.
struct Patch {
  fs::path dir;
  Bytes payload;
};

// The patch index is the virgin index with extra records appended, so the tool sees exactly these
// records as the difference. The payload text names both the directory and the file, so a copy
// taken from the wrong patch is detected.
Patch MakePatch(const fs::path& dir, const std::vector<tessary::BundleRecord>& bundles,
                const std::vector<FileRecord>& files, const std::string& bundle_file = "N.bundle.bin") {
  fs::create_directories(dir);
  IndexPayload index = VirginIndex();
  index.bundles.insert(index.bundles.end(), bundles.begin(), bundles.end());
  index.files.insert(index.files.end(), files.begin(), files.end());
  WriteIndexFile(dir / "_.index.bin", index);
  Bytes payload = ToBytes("payload of " + dir.filename().string() + " " + bundle_file);
  WriteBytes(dir / bundle_file, payload);
  return {dir, payload};
}

// Because tmp is declared first, it is constructed before virgin and out, whose initializers use
// it. The output directory out/Bundles2 does not exist until merge creates it.
struct MergeRun {
  TempDir tmp;
  fs::path virgin = tmp / "_.index.bin";
  fs::path out = tmp / "out" / "Bundles2";
  MergeRun() { WriteIndexFile(virgin, VirginIndex()); }

  CliResult Run(const std::vector<std::string>& patches) {
    // The arguments are the virgin index, the output directory, then each patch directory in
    // order.
    std::vector<std::string> args = {"merge", virgin.string(), out.string()};
    args.insert(args.end(), patches.begin(), patches.end());
    return RunTessary(args);
  }
};

const uint64_t kA = hash_logical_path("art/a.dds");
const uint64_t kNew = hash_logical_path("art/new.dds");

TEST(Merge, DummyPackageFromTheSameVirginIndex) {
  MergeRun m;
  const fs::path package = m.tmp / "pkg";
  CliResult d = RunTessary({"make-dummy", m.virgin.string(), package.string(), "Audio/C.ogg", "Stem"});
  ASSERT_EQ(d.status, 0) << d.err;
  const fs::path patch = package / "Bundles2";

  // The patch directory produced by make-dummy is the Bundles2 folder inside the package.
  CliResult r = m.Run({patch.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The bundle is named after the patch directory ("Bundles2") and its position 0 among the
  // patches; one record is updated and none is added.
  EXPECT_EQ(r.out,
            Line(patch, "Quib_Bundles2_0.bundle.bin", 1, 0) + "wrote merged Bundles2 -> " + m.out.string() + "\n");
  EXPECT_EQ(r.err, "");

  EXPECT_EQ(ReadBytes(m.out / "Quib_Bundles2_0.bundle.bin"), ReadBytes(patch / "N.bundle.bin"));
  IndexPayload expected = VirginIndex();
  expected.bundles.push_back({"Quib_Bundles2_0", 27});
  // The virgin's third file record is redirected to the appended bundle 3, at offset 0 with size
  // 27, the marker bundle's size.
  expected.files[2] = {hash_logical_path("audio/c.ogg"), 3, 0, 27};
  EXPECT_EQ(ReadIndexFile(m.out / "_.index.bin"), expected);
}

TEST(Merge, LaterPatchesWinAndFindAddedRecords) {
  MergeRun m;
  // Bundle record 3 of each patch index is its payload bundle.
  Patch one = MakePatch(m.tmp / "one", {{"N", 111}}, {{kA, 3, 1, 2}, {kNew, 3, 3, 4}});
  // For the second patch kNew already exists from the first patch, so both redirects count as
  // updates (updated=2). Its record {kA, 0, 9, 9} points at virgin bundle 0 rather than the
  // payload bundle and is not counted.
  Patch two = MakePatch(m.tmp / "two", {{"N", 222}}, {{kA, 3, 5, 6}, {kNew, 3, 7, 8}, {kA, 0, 9, 9}});

  CliResult r = m.Run({one.dir.string(), two.dir.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Line(one.dir, "Quib_one_0.bundle.bin", 1, 1) + Line(two.dir, "Quib_two_1.bundle.bin", 2, 0) +
                       "wrote merged Bundles2 -> " + m.out.string() + "\n");

  IndexPayload expected = VirginIndex();
  // The payload bundles are appended in patch order as bundles 3 and 4, and their sizes 111 and
  // 222 are taken from each patch's own record.
  expected.bundles.push_back({"Quib_one_0", 111});
  expected.bundles.push_back({"Quib_two_1", 222});
  // The later patch wins: kA ends at bundle 4 with offset 5 and size 6, and the record pointing at
  // bundle 0 has no effect.
  expected.files[0] = {kA, 4, 5, 6};
  expected.files.push_back({kNew, 4, 7, 8});
  EXPECT_EQ(ReadIndexFile(m.out / "_.index.bin"), expected);
  EXPECT_EQ(ReadBytes(m.out / "Quib_one_0.bundle.bin"), one.payload);
  EXPECT_EQ(ReadBytes(m.out / "Quib_two_1.bundle.bin"), two.payload);
}

TEST(Merge, SamePatchTwiceWithTrailingSeparator) {
  MergeRun m;
  Patch p = MakePatch(m.tmp / "Patch", {{"N", 50}}, {{kA, 3, 1, 2}});
  const std::string with_slash = p.dir.string() + "/";
  // Passing the same patch twice, once with a trailing slash, gives two numbered bundles from one
  // source; the name Quib_Patch_1 shows that the trailing slash does not reach the derived name.
  CliResult r = m.Run({p.dir.string(), with_slash});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Line(p.dir, "Quib_Patch_0.bundle.bin", 1, 0) + "merged patch " + with_slash +
                       " -> Quib_Patch_1.bundle.bin (redirects updated=1, added=0)\n" + "wrote merged Bundles2 -> " +
                       m.out.string() + "\n");
  IndexPayload merged = ReadIndexFile(m.out / "_.index.bin");
  ASSERT_EQ(merged.bundles.size(), 5u);
  EXPECT_EQ(merged.bundles[3], (tessary::BundleRecord{"Quib_Patch_0", 50}));
  EXPECT_EQ(merged.bundles[4], (tessary::BundleRecord{"Quib_Patch_1", 50}));
  // kA is taken from the second run of the patch, which points at the second appended bundle, 4.
  EXPECT_EQ(merged.files[0], (FileRecord{kA, 4, 1, 2}));
  EXPECT_EQ(ReadBytes(m.out / "Quib_Patch_0.bundle.bin"), p.payload);
  EXPECT_EQ(ReadBytes(m.out / "Quib_Patch_1.bundle.bin"), p.payload);
}

TEST(Merge, NamedPayloadBundleSelectsItsRecord) {
  struct Case {
    const char* what;
    std::vector<tessary::BundleRecord> bundles;  // appended to the virgin's three
    uint32_t selected;
  };
  // Worked example: with MyPatch at 3 and Other at 4, the file mypatch.bundle.bin selects 3. kA,
  // which is in the virgin, is redirected there (updated=1), while kNew goes to 4 and is not
  // counted. Without a name match, 4 is selected, so kNew is counted as added=1 and kA is ignored.
  const Case cases[] = {
      // The record named like the file (ASCII case ignored) is selected even
      // when it is not the last; the size still comes from the last record.
      {"named record", {{"MyPatch", 10}, {"Other", 77}}, 3},
      {"no such name: the last record", {{"Else", 10}, {"Other", 77}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeRun m;
    // Redirects into both appended records; only the selected one's count.
    Patch p = MakePatch(m.tmp / "x", c.bundles, {{kA, 3, 1, 2}, {kNew, 4, 3, 4}}, "mypatch.bundle.bin");
    CliResult r = m.Run({p.dir.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Line(p.dir, "Quib_x_0.bundle.bin", c.selected == 3 ? 1 : 0, c.selected == 3 ? 0 : 1) +
                         "wrote merged Bundles2 -> " + m.out.string() + "\n");
    IndexPayload merged = ReadIndexFile(m.out / "_.index.bin");
    // In both cases the merged record takes its size, 77, from the patch's last bundle record.
    EXPECT_EQ(merged.bundles.back(), (tessary::BundleRecord{"Quib_x_0", 77}));
    EXPECT_EQ(ReadBytes(m.out / "Quib_x_0.bundle.bin"), p.payload);
  }
}

TEST(Merge, Failures) {
  MergeRun m;
  Patch good = MakePatch(m.tmp / "good", {{"N", 1}}, {{kA, 3, 1, 2}});
  // This patch's only extra redirect points at virgin bundle 2, not at its payload bundle 3, so it
  // redirects nothing.
  Patch wrong = MakePatch(m.tmp / "wrong", {{"N", 1}}, {{kA, 2, 1, 2}});
  fs::create_directories(m.tmp / "nobundle");
  WriteIndexFile(m.tmp / "nobundle" / "_.index.bin", VirginIndex());
  // This directory has an index but only x.bin, with no .bundle.bin file.
  WriteBytes(m.tmp / "nobundle" / "x.bin", Bytes{1});
  fs::create_directories(m.tmp / "noindex");
  WriteBytes(m.tmp / "noindex" / "N.bundle.bin", Bytes{1});
  fs::create_directories(m.tmp / "norecords");
  WriteBytes(m.tmp / "norecords" / "_.index.bin", UncompressedBundle(Bytes(8, 0)));
  WriteBytes(m.tmp / "norecords" / "N.bundle.bin", Bytes{1});

  const auto quoted = [&](const std::string& name) { return "\"" + (m.tmp / name).string() + "\""; };
  struct Case {
    std::string patch;
    std::string err;
    int windows_code;            // a file-system error: its Win32 code (else 0)
    std::string windows_prefix;  // and the text before the system's own
  };
  // On Windows the tool joins paths with a backslash, doubled when quoted.
  const std::string noindex =
      "\"" + (m.tmp / "noindex").string() + (TargetIsWindows() ? "\\\\" : "/") + "_.index.bin\"";
  const Case cases[] = {
      {"wrong", "FAIL: patch " + quoted("wrong") + " has no index redirects vs virgin (wrong package?)\n", 0, ""},
      {"nobundle", "FAIL: no payload bundle in " + quoted("nobundle") + "\n", 0, ""},
      {"noindex", "FAIL: " + noindex + ": No such file or directory (os error 2)\n", 2, noindex + ": "},
      {"norecords", "FAIL: patch " + quoted("norecords") + " has no payload bundle in index\n", 0, ""},
      {"missing", "FAIL: No such file or directory (os error 2)\n", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    // The first patch's line is printed; nothing is written, not even the
    // output directory.
    CliResult r = m.Run({good.dir.string(), (m.tmp / c.patch).string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Line(good.dir, "Quib_good_0.bundle.bin", 1, 0));
    if (c.windows_code != 0) {
      EXPECT_TRUE(IsOsErrorLine(r.err, c.err, c.windows_code, c.windows_prefix));
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    // The merge writes nothing to disk until every patch has been read; a failure in the second
    // patch leaves no output directory at all.
    EXPECT_FALSE(fs::exists(m.tmp / "out"));
  }
}

}  // namespace
}  // namespace tess_test
