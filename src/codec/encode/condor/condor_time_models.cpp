/*
 * Implements the Condor decode-time estimates: each function builds four linear rows from its
 * counts and returns their mean through MeanOfFour.
 */
#include "codec/encode/condor/condor_time_models.h"

#include "codec/encode/entropy/time_models.h"

namespace tess {

float TimeCondorSlice(int32_t n, int32_t tokens, int32_t length_codes) {
  const float s = float(n), t = float(tokens), l = float(length_codes);
  // Each row is a fixed 200 plus per-byte, per-token and per-length-code terms; with n = 1000 and
  // no tokens or length codes, the first row gives 200 + 407 = 607.
  return MeanOfFour(
      ((200.0f + 0.407f * s) + 18.92f * t) + 3.716f * l, ((200.0f + 0.445f * s) + 19.738f * t) + 7.407f * l,
      ((200.0f + 0.664f * s) + 25.981f * t) + 7.029f * l, ((200.0f + 0.33f * s) + 16.504f * t) + 3.0f * l);
}

float TimeLiteralArray() { return MeanOfFour(3283.811f, 5371.269f, 5615.746f, 3112.618f); }

float TimeCondorLiteralMode(int32_t mode, int32_t literals) {
  const float n = float(literals);
  // Mode 1 and any other unlisted mode take the default and cost nothing; the listed modes scale
  // only with the literal count and have no fixed term.
  switch (mode) {
    case 0: return MeanOfFour(0.131f * n, 0.184f * n, 0.186f * n, 0.105f * n);
    case 2: return MeanOfFour(0.554f * n, 0.874f * n, 1.149f * n, 0.606f * n);
    case 3: return MeanOfFour(1.568f * n, 2.388f * n, 2.626f * n, 1.629f * n);
    case 4: return MeanOfFour(8.869f * n, 10.141f * n, 11.111f * n, 8.053f * n);
    case 5: return MeanOfFour(3.946f * n, 5.858f * n, 6.167f * n, 3.795f * n);
    default: return 0.0f;
  }
}

float TimeEightTokenStreams(int32_t tokens) {
  const float t = float(tokens);
  return MeanOfFour(3.988f * t, 2.82f * t, 2.291f * t, 4.958f * t);
}

}  // namespace tess
