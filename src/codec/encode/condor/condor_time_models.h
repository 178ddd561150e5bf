// Decode-time estimates of a Condor slice's parts, in the units of the
// byte-array models: each is the mean of four linear rows, evaluated left to
// right in single precision.
#pragma once

#include <cstdint>

namespace tess {

// The token loop: n slice bytes, t tokens, l length codes.
float TimeCondorSlice(int32_t n, int32_t tokens, int32_t length_codes);
// Setting up one literal stream.
float TimeLiteralArray();
// The literal layouts' own work on n literals (modes 0, 2, 3, 4, 5; mode 1
// has none).
float TimeCondorLiteralMode(int32_t mode, int32_t literals);
// Reading t tokens from eight streams.
float TimeEightTokenStreams(int32_t tokens);

}  // namespace tess
