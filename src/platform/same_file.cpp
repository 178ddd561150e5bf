/*
 * Refuses an output that is one of the inputs by comparing file identities, and names both paths
 * quoted.
 */
#include "platform/same_file.h"

#include "platform/path_text.h"

namespace tessary {

Status check_not_an_input(const Path& output, std::span<const Path> inputs) {
  const std::optional<FileId> out = file_id(output);
  // An output without an identity, as when it does not exist, matches nothing.
  if (!out) return Ok();
  for (const Path& input : inputs) {
    if (file_id(input) == out) {
      return Failure{"output " + quoted_path_text(output) + " is the same file as input " + quoted_path_text(input)};
    }
  }
  return Ok();
}

}  // namespace tessary
