/*
 * Accepts text only when it ends in exactly " (os error N)" after a non-empty, single-line
 * description that does not end in a space.
 */
#include "support/os_error_shape.h"

#include <string>

namespace tess_test {

bool IsOsErrorShape(std::string_view text, int code) {
  const std::string tail = " (os error " + std::to_string(code) + ")";
  if (text.size() <= tail.size() || text.substr(text.size() - tail.size()) != tail) return false;
  const std::string_view description = text.substr(0, text.size() - tail.size());
  return description.find_first_of("\r\n") == std::string_view::npos && description.back() != ' ';
}

}  // namespace tess_test
