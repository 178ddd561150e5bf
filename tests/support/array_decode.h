// Runs DecodeByteArray the way the tests need it: the output in a heap block
// of exactly the capacity and the scratch in one of exactly the given size,
// so that AddressSanitizer reports a one-byte overrun of either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tess_test {

using Bytes = std::vector<uint8_t>;

constexpr size_t kFullScratch = 0x6C000;

struct ArrayResult {
  int32_t used = -1;  // DecodeByteArray's result
  Bytes out;          // the decoded bytes (decoded size of them) on success
  bool points_into_source = false;
};

ArrayResult DecodeArray(const Bytes& array, size_t capacity, bool force_copy = true,
                        size_t scratch_size = kFullScratch);

// Decodes with the output placed at the front of the scratch area, as the
// codec decoders do for arrays they keep in scratch.
ArrayResult DecodeArrayIntoScratch(const Bytes& array, size_t capacity, size_t scratch_size = kFullScratch);

// Random bytes drawn from a small alphabet with runs, and text-like bytes:
// deterministic for a seed.
Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256);
Bytes TextLike(size_t n, uint32_t seed);

}  // namespace tess_test
