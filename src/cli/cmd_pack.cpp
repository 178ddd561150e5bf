#include "cli/commands.h"

namespace tessary {

// Placeholder until the command lands.
Status cmd_pack(const Operands&) { return Failure{"the pack command is not available yet in this build"}; }

}  // namespace tessary
