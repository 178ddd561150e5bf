/*
 * Finds the executable under test and puts any runner words in front of it. It runs a command with
 * posix_spawnp, with stdin from /dev/null and stdout and stderr sent to files in a temporary
 * directory. Those files are read back once the child has ended, so no pipe has to be drained
 * while it runs.
 */
#include "support/cli_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/file_util.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tess_test {

std::string TessaryExe() {
  // A non-empty environment value wins over the compile-time path. The bare name falls back to a
  // PATH search by posix_spawnp.
  if (const char* exe = std::getenv("TESSARY_TEST_EXE"); exe && *exe) return exe;
#ifdef TESSARY_EXE
  return TESSARY_EXE;
#else
  return "tessary";
#endif
}

std::vector<std::string> TessaryCommand() {
  std::vector<std::string> command;
  if (const char* runner = std::getenv("TESSARY_TEST_RUNNER"); runner && *runner) {
    // The runner is split on whitespace with no quoting, so a single runner word cannot contain a
    // space.
    std::istringstream words(runner);
    for (std::string w; words >> w;) command.push_back(w);
  }
  command.push_back(TessaryExe());
  return command;
}

CliResult RunTessary(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  std::vector<std::string> argv = TessaryCommand();
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, cwd);
}

CliResult RunProgram(const std::vector<std::string>& command, const std::filesystem::path& cwd) {
  // A mutable copy gives the char* argv entries; the strings are not resized afterwards, so the
  // pointers stay valid.
  std::vector<std::string> argv_strings = command;
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  TempDir capture;
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added, so the capture files are opened before the child changes
  // directory.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Only a failure to start throws; a nonzero exit is reported in the result.
  if (rc != 0) throw std::runtime_error("cannot start " + argv_strings[0]);

  int wstatus = 0;
  // waitpid is retried while it fails, for example when a signal interrupts it.
  while (waitpid(pid, &wstatus, 0) < 0) {}
  CliResult result;
  // Exactly one branch applies: a signalled child leaves status at -1, and a normal exit leaves
  // signal at 0.
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  Bytes out = ReadBytes(out_path), err = ReadBytes(err_path);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

}  // namespace tess_test
