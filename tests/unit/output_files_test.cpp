// All-or-nothing outputs, input size limits and file identity in the
// platform layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "platform/file_system.h"
#include "platform/output_files.h"
#include "platform/same_file.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;

// Lists only the direct entries of a directory, so a subdirectory shows up as one name. Comparing
// the result to an exact set is how these tests check that no staged or temporary file was left
// beside the targets.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The OutputFiles object is destroyed at the end of the inner block without commit(). The checks
// after the block show that this removes both the staged data and the directories make_dirs
// created.
TEST(OutputFiles, UncommittedOutputsLeaveNothing) {
  TempDir dir;
  WriteBytes(dir / "old.bin", Bytes{1, 2, 3});
  {
    tessary::OutputFiles out;
    ASSERT_TRUE(out.make_dirs(dir / "new" / "deep").ok());
    ASSERT_TRUE(out.stage(dir / "new" / "deep" / "a.bin", Bytes(1000, 5)).ok());
    ASSERT_TRUE(out.stage(dir / "old.bin", Bytes{9}).ok());
    // Until the commit, no target has changed.
    EXPECT_EQ(ReadBytes(dir / "old.bin"), (Bytes{1, 2, 3}));
    EXPECT_FALSE(fs::exists(dir / "new" / "deep" / "a.bin"));
  }
  // Only "old.bin" is left, so "new" was removed along with "new/deep", not just the staged file.
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"old.bin"}));
  EXPECT_EQ(ReadBytes(dir / "old.bin"), (Bytes{1, 2, 3}));
}

TEST(OutputFiles, CommitReplacesEveryTarget) {
  TempDir dir;
  WriteBytes(dir / "old.bin", Bytes{1, 2, 3});
  tessary::OutputFiles out;
  ASSERT_TRUE(out.make_dirs(dir / "sub").ok());
  ASSERT_TRUE(out.stage(dir / "sub" / "a.bin", Bytes{4}).ok());
  ASSERT_TRUE(out.stage(dir / "old.bin", Bytes{5}).ok());
  // The same target is staged twice. Only the bytes from the later stage() reach the file at
  // commit.
  ASSERT_TRUE(out.stage(dir / "old.bin", Bytes{6, 7}).ok());  // the later bytes win
  ASSERT_TRUE(out.commit().ok());
  // After the commit the top level holds exactly the two targets, with no staging leftovers.
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"old.bin", "sub"}));
  EXPECT_EQ(Names(dir / "sub"), (std::set<std::string>{"a.bin"}));
  EXPECT_EQ(ReadBytes(dir / "old.bin"), (Bytes{6, 7}));
}

TEST(OutputFiles, FailedRenameTakesBackWhatItMade) {
  // The second target is a directory with something in it: its rename
  // fails after the first output was renamed into place, and the first one,
  // new in this run, goes again with the directory made for it.
  TempDir dir;
  // "busy" is a non-empty directory, so renaming the staged file onto it fails during commit.
  fs::create_directories(dir / "busy" / "inside");
  {
    tessary::OutputFiles out;
    ASSERT_TRUE(out.make_dirs(dir / "made").ok());
    ASSERT_TRUE(out.stage(dir / "made" / "first.bin", Bytes{1}).ok());
    ASSERT_TRUE(out.stage(dir / "busy", Bytes{2}).ok());
    // The commit fails after "made/first.bin" has already been renamed into place.
    EXPECT_FALSE(out.commit().ok());
  }
  // The failed commit removed the first output and the "made" directory, and left the directory
  // that existed before untouched.
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"busy"}));
  EXPECT_EQ(Names(dir / "busy"), (std::set<std::string>{"inside"}));
}

#ifndef _WIN32
TEST(OutputFiles, InjectedWriteFailureKeepsTheEarlierFile) {
  // A file-size limit makes the system refuse writes past 4 KiB, as a full
  // disk would part way through.
  TempDir dir;
  WriteBytes(dir / "out.bin", Bytes{1, 2, 3});
  // Once RLIMIT_FSIZE is exceeded, POSIX sends SIGXFSZ, whose default action ends the process.
  // Ignoring the signal turns the oversized write into an error return instead.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  tessary::Status written = tessary::write_file(dir / "out.bin", Bytes(100000, 7));
  // The limit and the signal disposition are restored before any ASSERT. A failed ASSERT returns
  // from the test and would otherwise leave the process capped at 4 KiB.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &saved, nullptr);

  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "File too large (os error 27)");
  // The failed write left the earlier contents in place and no partial or temporary file next to
  // it.
  EXPECT_EQ(ReadBytes(dir / "out.bin"), (Bytes{1, 2, 3}));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"out.bin"}));
}

TEST(OutputFiles, ALinkIsWrittenThrough) {
  TempDir dir;
  fs::create_directory(dir / "real");
  WriteBytes(dir / "real" / "file.bin", Bytes{1});
  fs::create_symlink(dir / "real" / "file.bin", dir / "link.bin");
  // Writing through the symlink replaces the file it points to. The link itself stays a link and
  // no extra file appears beside the target.
  ASSERT_TRUE(tessary::write_file(dir / "link.bin", Bytes{2, 3}).ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
  EXPECT_EQ(ReadBytes(dir / "real" / "file.bin"), (Bytes{2, 3}));
  EXPECT_EQ(Names(dir / "real"), (std::set<std::string>{"file.bin"}));
}

TEST(ReadLimit, PipesAndDevicesStopAtTheLimit) {
  // /dev/zero reports no size, so the callback gets an empty optional and its text becomes the
  // error once reading passes the 1 MiB limit.
  auto read = tessary::read_file("/dev/zero", 1 << 20, [](std::optional<uint64_t> size) {
    return size ? std::string("sized") : std::string("passed the limit");
  });
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "passed the limit");
}
#endif

TEST(ReadLimit, RegularFilesAreJudgedByTheirSize) {
  TempDir dir;
  WriteBytes(dir / "f.bin", Bytes(1001, 1));
  const auto message = [](std::optional<uint64_t> size) {
    return size ? std::to_string(*size) + " bytes" : std::string("passed the limit");
  };
  // The 1001-byte file is over a limit of 1000. The callback gets the size that was read from the
  // file.
  auto over = tessary::read_file(dir / "f.bin", 1000, message);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "1001 bytes");
  // A file exactly at the limit is accepted, so the limit is inclusive.
  auto at = tessary::read_file(dir / "f.bin", 1001, message);
  ASSERT_TRUE(at.ok()) << at.error();
  EXPECT_EQ(at->size(), 1001u);
}

TEST(SameFile, LinksAndSpellingsAreTheSameFile) {
  TempDir dir;
  WriteBytes(dir / "a.bin", Bytes{1});
  WriteBytes(dir / "b.bin", Bytes{1});
  // Identity goes by file, not contents. b.bin holds the same bytes as a.bin, yet c.bin and b.bin
  // pass, while a hard link and the "sub/.." spelling of a.bin fail.
  fs::create_hard_link(dir / "a.bin", dir / "link.bin");
  fs::create_directory(dir / "sub");
  const tessary::Path inputs[] = {dir / "b.bin", dir / "a.bin"};
  for (const fs::path& out : {dir / "a.bin", dir / "link.bin", dir / "sub" / ".." / "a.bin"}) {
    SCOPED_TRACE(out.string());
    tessary::Status distinct = tessary::check_not_an_input(out, inputs);
    ASSERT_FALSE(distinct.ok());
    EXPECT_NE(distinct.error().find("is the same file as input"), std::string::npos) << distinct.error();
  }
  EXPECT_TRUE(tessary::check_not_an_input(dir / "c.bin", inputs).ok());
  // subspan(1) leaves only a.bin as an input, so b.bin is no longer in conflict.
  EXPECT_TRUE(tessary::check_not_an_input(dir / "b.bin", std::span(inputs).subspan(1)).ok());
}

}  // namespace
}  // namespace tess_test
