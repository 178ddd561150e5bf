#include "cli/commands.h"

namespace tessary {

// Placeholder until the command lands.
Status cmd_merge(const Operands&) { return Failure{"the merge command is not available yet in this build"}; }

}  // namespace tessary
