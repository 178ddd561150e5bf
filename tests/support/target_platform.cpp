/*
 * Decides by its file name whether the executable under test is a Windows program. On that answer,
 * stderr is either matched exactly against the Linux line or checked for the shape of a Windows
 * error line.
 */
#include "support/target_platform.h"

#include "support/cli_runner.h"
#include "support/os_error_shape.h"

namespace tess_test {

bool TargetIsWindows() {
  const std::string exe = TessaryExe();
  if (exe.size() < 4) return false;
  // Takes the last four characters, lowercased so ".EXE" counts too; a name shorter than four
  // characters is never taken as Windows.
  std::string ext = exe.substr(exe.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".exe";
}

::testing::AssertionResult IsOsErrorLine(const std::string& err, const std::string& posix_line, int windows_code,
                                         const std::string& windows_prefix) {
  if (!TargetIsWindows()) {
    if (err == posix_line) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stderr is \"" << err << "\", expected \"" << posix_line << "\"";
  }
  const std::string head = "FAIL: " + windows_prefix, end = "\n";
  // The text between the prefix and the newline must be non-empty, and is handed to IsOsErrorShape
  // with the expected code.
  if (err.size() > head.size() + end.size() && err.starts_with(head) && err.ends_with(end) &&
      IsOsErrorShape(std::string_view(err).substr(head.size(), err.size() - head.size() - end.size()), windows_code))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "stderr is \"" << err << "\", expected \"" << head << "<text> (os error "
                                       << windows_code << ")\\n\"";
}

std::string WindowsPath(const std::filesystem::path& linux_path) {
  std::string text = "Z:" + linux_path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

}  // namespace tess_test
