/*
 * Estimates decode time for a Falcon slice's token loop, its length expansion and its
 * delta-literal reconstruction. Each is the MeanOfFour of four linear rows, with parentheses
 * fixing the single-precision order.
 */
#include "codec/encode/falcon/falcon_time_models.h"

#include "codec/encode/entropy/time_models.h"

namespace tess {

// The rows share a fixed term of 200, so an empty slice still estimates 200.
float TimeFalconSlice(int32_t n, int32_t tokens, int32_t length_codes) {
  const float s = float(n), t = float(tokens), l = float(length_codes);
  return MeanOfFour(
      ((200.0f + 0.405f * s) + 15.213f * t) + 4.017f * l, ((200.0f + 0.419f * s) + 19.861f * t) + 10.898f * l,
      ((200.0f + 0.647f * s) + 24.886f * t) + 9.685f * l, ((200.0f + 0.305f * s) + 13.591f * t) + 4.394f * l);
}

float TimeFalconLengths(int32_t length_codes, int32_t long_lengths) {
  const float l = float(length_codes), g = float(long_lengths);
  return MeanOfFour((42.933f + 0.478f * l) + 21.527f * g, (36.646f + 0.746f * l) + 32.345f * g,
                    (115.731f + 0.815f * l) + 36.682f * g, (48.796f + 0.453f * l) + 20.77f * g);
}

// There is no fixed term, so zero delta literals estimate zero time.
float TimeFalconDeltaLiterals(int32_t literals) {
  const float n = float(literals);
  return MeanOfFour(0.144f * n, 0.292f * n, 0.322f * n, 0.129f * n);
}

}  // namespace tess
