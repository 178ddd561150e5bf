#include "cli/commands.h"

namespace tessary {

// Placeholder until the command lands.
Status cmd_make_dummy(const Operands&) { return Failure{"the make-dummy command is not available yet in this build"}; }

}  // namespace tessary
