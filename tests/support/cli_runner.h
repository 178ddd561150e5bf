// Runs the built tessary executable as a subprocess and captures what it
// prints. The executable and an optional runner in front of it (for example
// wine for the Windows build) come from TESSARY_TEST_EXE and
// TESSARY_TEST_RUNNER when set.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tess_test {

struct CliResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  int signal = 0;   // the terminating signal, if any
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the executable under test with `args`, in the directory `cwd` (the
// current one when empty).
CliResult RunTessary(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// Runs argv[0] (searched in PATH) with the rest as its arguments.
CliResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

// The words that start the executable under test: the runner's, then the
// executable.
std::vector<std::string> TessaryCommand();

// The path of the executable under test.
std::string TessaryExe();

}  // namespace tess_test
