// Byte-value counts of a buffer: the input of every entropy method's choice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tess {

struct ByteHistogram {
  uint32_t count[256];
};

// Zeroes `histogram` and counts the n bytes at src into it.
void CountBytes(const uint8_t* src, size_t n, ByteHistogram* histogram);

}  // namespace tess
