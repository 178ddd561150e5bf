#include "cli/commands.h"

namespace tessary {

// Placeholder until the command lands.
Status cmd_extract_index(const Operands&) { return Failure{"the extract-index command is not available yet in this build"}; }

}  // namespace tessary
