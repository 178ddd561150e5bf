// UTF-8 helpers for text that the tool shows or writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, uint32_t code_point);

// One step of UTF-8 decoding at a position of a text.
struct Utf8Sequence {
  enum Kind : uint8_t { kValid, kInvalid, kIncomplete };
  Kind kind;
  // kValid: the sequence's length. Otherwise the length of the maximal
  // prefix of a valid sequence found there (at least 1), as the common
  // validators report it. kIncomplete: that prefix runs to the text's end.
  uint8_t length;
  uint32_t code_point;  // kValid only
};

// Decodes the sequence starting at s[i] (i < s.size()).
Utf8Sequence decode_utf8(std::string_view s, size_t i);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one
// replacement per maximal invalid prefix, as common validators do).
std::string utf8_lossy(std::string_view bytes);

}  // namespace tessary
