// A quick guess whether a buffer is text, from 32 samples of 32 bytes spread
// over it. The fast levels hash 6 bytes instead of 4 for text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tess {

// False for inputs below 1024 bytes; otherwise true when at least 14 of the
// 32 windows read as plausible UTF-8 (printable ASCII, tab and line ends, and
// well-formed multi-byte sequences; a window may start inside a sequence).
bool LooksLikeText(const uint8_t* p, size_t len);

}  // namespace tess
