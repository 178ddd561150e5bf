// The platform of the executable under test. The command-line tests also run
// against the Windows build (under Wine): there the system's error texts and
// codes, and the separator in paths that the tool joins, are Windows ones.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace tess_test {

// True when the executable under test is a Windows program (.exe).
bool TargetIsWindows();

// Checks the standard error of a run that failed with a file-system error.
// On Linux it must equal `posix_line` exactly; on Windows it must have the
// shape "FAIL: <windows_prefix><system text> (os error <windows_code>)\n",
// since the text is the system's own.
::testing::AssertionResult IsOsErrorLine(const std::string& err, const std::string& posix_line, int windows_code,
                                         const std::string& windows_prefix = "");

// The Windows form of a Linux path, as the Windows program sees it under
// Wine: drive Z: is the Linux root, with backslashes ("Z:\tmp\x").
std::string WindowsPath(const std::filesystem::path& linux_path);

}  // namespace tess_test
