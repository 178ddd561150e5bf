// The full Unicode lowercase mapping of UTF-8 text, as used for logical
// paths: every character becomes its lowercase form, which may be several
// characters (U+0130 becomes "i" and a combining dot above), and a capital
// sigma becomes a final sigma where it ends a word and a small sigma
// elsewhere. Everything without a lowercase form (digits, separators, dots,
// spaces) stays exactly as given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

// Bytes that do not form valid UTF-8 are copied through unchanged and count
// as neither cased nor case-ignorable when a sigma's place is decided.
std::string unicode_lowercase(std::string_view text);

}  // namespace tessary
