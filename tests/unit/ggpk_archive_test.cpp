// Finding files in GGPK archives: name widths by version, paths and
// pruning, entry data, the lookup failures and opening.
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string_view>

#include "ggpk/ggpk_archive.h"
#include "platform/log.h"
#include "platform/os_error.h"
#include "support/file_util.h"
#include "support/ggpk_builder.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

using tessary::GgpkArchive;
using tessary::GgpkFileEntry;
using N = GgpkNode;

// The lookup target used by most tests. It has no leading slash, so it names a file under a
// top-level Bundles2 directory, while the root's own file is reached as "/_.index.bin".
const char kIndexPath[] = "Bundles2/_.index.bin";

// Holds the archive's file on disk while it is open.
struct OpenGgpk {
  // Writes the archive to Content.ggpk in a fresh temporary directory and opens it. An open
  // failure throws its error text, so a broken build stops the test with the archive's own
  // message.
  explicit OpenGgpk(const Bytes& bytes) {
    WriteBytes(dir / "Content.ggpk", bytes);
    auto opened = GgpkArchive::open(dir / "Content.ggpk");
    if (!opened) throw std::runtime_error(opened.error());
    archive.emplace(std::move(*opened));
  }
  // Declared before archive so the directory exists when the constructor body runs, and is
  // destroyed after the archive closes its file.
  TempDir dir;
  std::optional<GgpkArchive> archive;
};

// Deterministic contents that differ by seed and size: byte i is seed + 13 * i modulo 256, so
// Data(3, 3) is {3, 16, 29}.
Bytes Data(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
  return b;
}

// Keeps the order find_files returned, so comparing the result also checks the tree order of the
// matches.
std::vector<std::string> Paths(const std::vector<GgpkFileEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.path());
  return paths;
}

// Records every log line; the walk logs from worker threads.
class LogCapture {
 public:
  // The lines live in static storage shared by every capture, so one capture should be active at a
  // time. The destructor detaches the sink again.
  LogCapture() {
    lines().clear();
    tessary::set_log_sink(&Sink);
  }
  ~LogCapture() { tessary::set_log_sink(nullptr); }
  // Returns a copy taken under the lock, since worker threads may still be appending.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex());
    return lines();
  }

 private:
  // Function-local statics because the sink is a plain function with no object to reach.
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  // Messages below warning level are dropped and the second argument is ignored, so only warning
  // texts are compared.
  static void Sink(tessary::LogLevel level, std::string_view, std::string_view message) {
    if (level < tessary::LogLevel::kWarning) return;
    std::lock_guard<std::mutex> lock(mutex());
    lines().emplace_back(message);
  }
};

TEST(GgpkArchive, FindsFilesForEveryVersion) {
  // Versions 2 and 3 store 16-bit names, 4 and unknown versions 32-bit ones;
  // the names include a character outside the basic plane.
  for (uint32_t version : {2u, 3u, 4u, 7u}) {
    SCOPED_TRACE(version);
    const Bytes index = Data(300, 1), other = Data(77, 9);
    OpenGgpk g(BuildGgpk(
        version, {N::MakeFree(40),
                  N::MakeDir("", {
                                     N::MakeFile("readme.txt", Data(3, 3)),
                                     N::MakeDir("Bundles2", {N::MakeFile("x.bundle.bin", Data(5, 5)),
                                                             N::MakeFile("_.index.bin", index)}),
                                     N::MakeDir("Données", {N::MakeDir("𝄞 é", {N::MakeFile("日本.dat", other)})}),
                                 })}));
    // Only versions 2 and 3 use 16-bit names; 4 and the unknown 7 both read 32-bit ones.
    EXPECT_EQ(g.archive->version(), version);
    EXPECT_EQ(g.archive->wide_names(), version != 2 && version != 3);

    auto found = g.archive->find_files(kIndexPath);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found->size(), 1u);
    const GgpkFileEntry& e = found->front();
    EXPECT_EQ(e.name, "_.index.bin");
    EXPECT_EQ(e.parent_path, "Bundles2");
    EXPECT_EQ(e.digest, GgpkTestDigest());
    EXPECT_EQ(e.data_size, index.size());
    // read_into appends to the buffer: the leading 0xAB must survive and the entry's data follow
    // it.
    Bytes buffer{0xAB};
    ASSERT_TRUE(e.read_into(buffer).ok());
    EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.end()), index);

    auto unicode = tessary::get_file(*g.archive, "Données/𝄞 é/日本.dat");
    ASSERT_TRUE(unicode.ok()) << unicode.error();
    Bytes got;
    ASSERT_TRUE(unicode->read_into(got).ok());
    EXPECT_EQ(got, other);
  }
}

TEST(GgpkArchive, PathsMatchWholeAndPrefixesPrune) {
  // Children of a directory are only visited when its path is a prefix of
  // the target: a bad child offset under "Art" goes unnoticed, under the
  // decoy "Bundles" it fails the walk.
  const uint64_t kNowhere = uint64_t(1) << 40;
  // The bare root directory file the walk starts from lists a root file and the top directory;
  // Art's only child points 2^40 bytes in, far past the archive's end.
  GgpkWriter w(3, 2);
  const uint64_t art = w.Dir("Art", {kNowhere});
  const uint64_t decoy = w.Dir("Bundles", {w.File("_.index.bin", Data(4, 0))});
  const uint64_t b2 = w.Dir(
      "Bundles2", {w.File("_.index.bin.bak", Data(4, 1)), w.Dir("_.index.bin", {}), w.File("_.index.bin", Data(6, 2))});
  const uint64_t second = w.Dir("Bundles2", {w.File("_.index.bin", Data(8, 3))});
  // Besides directories, the top level holds an unknown record type and a free block, which the
  // walk must step over.
  const uint64_t top = w.Dir("", {art, decoy, b2, w.Record("ABCD", Data(3, 0)), w.Free(10), second});
  w.SetRootChildren({w.File("_.index.bin", Data(2, 4)), top});
  OpenGgpk g(w.Flat());

  auto found = g.archive->find_files(kIndexPath);
  ASSERT_TRUE(found.ok()) << found.error();
  // The directory named _.index.bin and the .bak file are skipped, and both Bundles2 directories
  // contribute one match each.
  ASSERT_EQ(Paths(*found), (std::vector<std::string>{kIndexPath, kIndexPath}));
  EXPECT_EQ((*found)[0].data_size, 6u);  // tree order
  EXPECT_EQ((*found)[1].data_size, 8u);

  // A directory is never a match; the root's own file has the path "/_.index.bin".
  for (const char* target : {"Bundles2", "Bundles2/_.index.bi", "bundles2/_.index.bin", "_.index.bin"}) {
    auto none = g.archive->find_files(target);
    ASSERT_TRUE(none.ok()) << target << ": " << none.error();
    EXPECT_TRUE(none->empty()) << target;
  }
  auto root_file = g.archive->find_files("/_.index.bin");
  ASSERT_TRUE(root_file.ok());
  EXPECT_EQ(root_file->size(), 1u);

  // "Bundles" is a prefix of "Bundles/x", so the decoy is entered, and its children are valid.
  // "Art" is a prefix of "Art/x", so the bad offset is followed and the walk fails.
  auto decoyed = g.archive->find_files("Bundles/x");
  ASSERT_TRUE(decoyed.ok());
  auto art_target = g.archive->find_files("Art/x");
  ASSERT_FALSE(art_target.ok());
  EXPECT_NE(art_target.error().find("runs past the end of the archive"), std::string::npos) << art_target.error();
}

TEST(GgpkArchive, GetFileReportsNoneAndSeveral) {
  using tessary::get_file;
  // Two sibling directories of the same name each hold the file; get_file wants exactly one match.
  OpenGgpk g(BuildGgpk(4, {N::MakeDir("", {N::MakeDir("Bundles2", {N::MakeFile("_.index.bin", Data(5, 0))}),
                                           N::MakeDir("Bundles2", {N::MakeFile("_.index.bin", Data(9, 0))})})}));
  auto none = get_file(*g.archive, "Bundles2/other.bin");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "get_file('Bundles2/other.bin') didn't find any matches.");
  auto several = get_file(*g.archive, kIndexPath);
  ASSERT_FALSE(several.ok());
  EXPECT_EQ(several.error().rfind("get_file('Bundles2/_.index.bin') found multiple matches. [", 0), 0u)
      << several.error();
  EXPECT_NE(several.error().find("(5 bytes"), std::string::npos);
  EXPECT_NE(several.error().find("(9 bytes"), std::string::npos);
}

TEST(GgpkArchive, DataOutsideTheArchiveIsNotRead) {
  // The record claims 1000 data bytes; only 5 follow in the file.
  for (uint32_t version : {2u, 4u}) {
    GgpkWriter w(version);
    const Bytes name = GgpkName(version, "_.index.bin");
    // The record length is set so the entry claims 1000 data bytes while only 5 are written after
    // it.
    const uint64_t file = w.FileRaw(name, Data(5, 0), std::nullopt, uint32_t(44 + name.size() + 1000));
    w.SetRootChildren({w.Dir("", {w.Dir("Bundles2", {file})})});
    OpenGgpk g(w.Flat());
    auto entry = tessary::get_file(*g.archive, kIndexPath);
    ASSERT_TRUE(entry.ok()) << entry.error();
    // The claimed size is reported as stored; the check against the file's length happens on
    // reading.
    EXPECT_EQ(entry->data_size, 1000u);
    Bytes buffer{7};
    auto read = entry->read_into(buffer);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "Read outside GGPK");
    // A failed read leaves the caller's buffer as it was.
    EXPECT_EQ(buffer, Bytes{7});
  }
}

TEST(GgpkArchive, WarningsGoToTheLogOnly) {
  LogCapture log;
  GgpkWriter w(9);
  const Bytes name = GgpkName(9, "_.index.bin");
  // The stored name length 40 disagrees with the name written; the entry is still found and only a
  // warning is logged.
  const uint64_t file = w.FileRaw(name, Data(4, 0), 40);  // stored name length disagrees with the name
  w.SetRootChildren({w.Dir("", {w.Record("ABCD", {}), w.Dir("Bundles2", {file})})});
  OpenGgpk g(w.Flat());
  auto found = g.archive->find_files(kIndexPath);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->size(), 1u);
  // One warning each for the unknown version, the unknown record type and the name length, in this
  // order, and none of them fails the lookup.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Unknown GGPK version. Using latest known implementation.",
                                                   "Found undefined type: ABCD",
                                                   "Length of '_.index.bin' different than specified. Expected: 40"}));
}

TEST(GgpkArchive, ThirtyTwoBitUnitsThatAreNotScalarValuesDecodeAsReplacement) {
  GgpkWriter w(4);
  // A lone surrogate, a value above the last code point and an all-ones unit each decode as
  // U+FFFD, so the directory is reached by that text.
  const uint64_t odd = w.DirRaw(GgpkNameUnits(4, {'B', 0xD800, 0x110000, 0xFFFFFFFF}), {w.File("f", Data(1, 0))});
  w.SetRootChildren({w.Dir("", {odd})});
  OpenGgpk g(w.Flat());
  auto found = g.archive->find_files("B\uFFFD\uFFFD\uFFFD/f");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->size(), 1u);
}

TEST(GgpkArchive, OpenFailures) {
  TempDir dir;
  auto missing = GgpkArchive::open(dir / "missing.ggpk");
  ASSERT_FALSE(missing.ok());
#ifdef _WIN32
  // The message is the system's own text for the Win32 code.
  const auto has_shape = [](std::string_view text, std::string_view head) {
    return text.size() > head.size() + 3 && text.starts_with(head) && text.ends_with("\" }");
  };
  // Only the shape is checked on Windows, since the message text comes from the system.
  EXPECT_TRUE(has_shape(missing.error(), "Os { code: 2, kind: NotFound, message: \"")) << missing.error();
  EXPECT_TRUE(has_shape(tessary::os_error_debug_text({5}), "Os { code: 5, kind: PermissionDenied, message: \""));
#else
  EXPECT_EQ(missing.error(), "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  EXPECT_EQ(tessary::os_error_debug_text({EACCES}),
            "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }");
#endif

  // An empty file and an 11-byte one give the same message, so any size below 12 is rejected
  // before parsing.
  for (size_t size : {0, 11}) {
    WriteBytes(dir / "short.ggpk", Bytes(size, 0));
    auto shorter = GgpkArchive::open(dir / "short.ggpk");
    ASSERT_FALSE(shorter.ok());
    EXPECT_EQ(shorter.error(), "malformed GGPK: the archive is shorter than 12 bytes");
  }
}

}  // namespace
}  // namespace tess_test
