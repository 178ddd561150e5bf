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

}  // namespace tess_test
