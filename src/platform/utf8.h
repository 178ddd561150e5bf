// UTF-8 helpers for text that the tool shows or writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, uint32_t code_point);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one
// replacement per maximal invalid prefix, as common validators do).
std::string utf8_lossy(std::string_view bytes);

}  // namespace tessary
