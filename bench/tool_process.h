// Runs the built tessary executable as a child process and reports its wall
// time, its CPU time and its peak resident memory, for the command
// benchmarks. On a shared machine the CPU time is the steadier figure.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/cli_runner.h"

extern char** environ;

namespace tess_bench {

struct ToolRun {
  int status = -1;
  double seconds = 0;      // wall time
  double cpu_seconds = 0;  // user + system time of the child
  double peak_rss_mb = 0;
};

inline ToolRun RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv_strings = {tess_test::TessaryExe()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ToolRun run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_rss_mb = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    run.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

}  // namespace tess_bench
