// Compress-and-decode round trips through the exported entry points.
#pragma once

#include <cstdint>

#include "support/sample_data.h"

namespace tess_test {

// Compresses src with the codec at the level into a destination of exactly
// the capacity callers must give (source size + 0x10000), decodes into a
// buffer of exactly the source size and expects the source back. Returns the
// stream (empty when compression failed).
Bytes ExpectRoundTrip(int codec, int level, const Bytes& src);

// Decodes a whole stream into n bytes (with the decoder's spare room behind
// them) and expects exactly n back.
Bytes DecodeStream(const Bytes& stream, size_t n);

// A sample small enough for the brute-force match tables, whose time grows
// with the cube of the length on long runs: those stay at 1000 bytes.
Bytes BruteForceSizedSample(SampleKind kind, size_t n, uint32_t seed = 7);

}  // namespace tess_test
