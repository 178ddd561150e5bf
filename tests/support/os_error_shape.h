// The shape of a file-system failure message, for the places where the
// system's wording differs between platforms.
#pragma once

#include <string_view>

namespace tess_test {

// True when `text` is "<description> (os error <code>)": a description on one
// line that is not empty and does not end in a space, then the code.
bool IsOsErrorShape(std::string_view text, int code);

}  // namespace tess_test
