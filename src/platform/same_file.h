// The guard that keeps a command from writing over its own input: an output
// path that names the same file as an input (through a link or another
// spelling of the path) is refused before anything is written.
#pragma once

#include <span>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessary {

// Fails with "output {} is the same file as input {}" (both quoted) when
// `output` names the same file as one of `inputs`; an output that does not
// exist yet is the same as nothing.
Status check_not_an_input(const Path& output, std::span<const Path> inputs);

}  // namespace tessary
