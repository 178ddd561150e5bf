// Record names of a GGPK archive: code units up to and including a zero
// unit. Archives of versions 2 and 3 use 16-bit units (UTF-16 little-endian);
// every other version uses 32-bit units (UTF-32 little-endian). The stored
// name length of a record is not used to read its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace tessary {

struct GgpkName {
  std::string text;  // UTF-8
  size_t units = 0;  // code units before the terminator
  size_t size = 0;   // bytes, terminator included
};

// Reads the name that starts `start` bytes into `bytes`. Fails when no zero
// unit comes before the end of `bytes`, or when 16-bit units are not valid
// UTF-16 (an unpaired surrogate). A 32-bit unit that is not a Unicode scalar
// value decodes as U+FFFD; 32-bit names never fail for their content.
Result<GgpkName> read_ggpk_name(std::span<const uint8_t> bytes, uint64_t start, bool wide_units);

}  // namespace tessary
