// The command bodies. Each takes its operands (the arguments after the
// command word, already count-checked), prints its own success line(s) to
// standard output and returns Ok, or returns the failure message.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"
#include "tessary/version.h"

namespace tessary {

using Operands = std::vector<std::string>;

inline constexpr const char* kVersion = TESSARY_VERSION;

Status cmd_unpack(const Operands& operands);
Status cmd_pack(const Operands& operands);
Status cmd_extract_index(const Operands& operands);
Status cmd_merge(const Operands& operands);
Status cmd_make_dummy(const Operands& operands);

// Dispatches one run: args are the program's arguments without the program
// name. Returns the process exit status (0 success, 1 failure, 2 usage).
int run_tessary(const std::vector<std::string>& args);

}  // namespace tessary
