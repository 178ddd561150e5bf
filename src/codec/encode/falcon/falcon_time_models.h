// Decode-time estimates of a Falcon slice's parts, in the units of the
// byte-array models: each is the mean of four linear rows, evaluated left to
// right in single precision.
#pragma once

#include <cstdint>

namespace tess {

// The token loop: n slice bytes, t tokens, l length codes.
float TimeFalconSlice(int32_t n, int32_t tokens, int32_t length_codes);
// Expanding l length codes, of which `long_lengths` read a long length.
float TimeFalconLengths(int32_t length_codes, int32_t long_lengths);
// Adding back the reference bytes of n delta literals.
float TimeFalconDeltaLiterals(int32_t literals);

}  // namespace tess
