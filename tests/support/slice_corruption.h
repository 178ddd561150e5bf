// Corrupted copies of valid slices, for the slice decoders' tests. Kept out
// of slice_writer so that the writers need no test framework (the fuzz seed
// generator and the benchmark compile them in).
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/slice_writer.h"

namespace tess_test {

// Decodes `count` copies of a valid payload, each with one to four bytes
// changed at random, through DecodeOneSlice (so that AddressSanitizer sees
// any access outside the payload or the destination). Returns how many of
// them still decoded; every result must be -1 or the payload size, which
// the function checks with a test assertion.
size_t DecodeCorruptedCopies(SliceDecoder decoder, const Bytes& prefix, size_t n, const Bytes& payload, int mode,
                             size_t count, uint32_t seed);

}  // namespace tess_test
