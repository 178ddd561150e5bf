/*
 * Estimates decode time for the parts of a Kestrel slice. Each function converts its counts to
 * float and passes four linear rows to MeanOfFour. Both token models share a base of 200 plus
 * terms for slice size, token count and long-token count. The raw variant adds a term for
 * literals.
 */
#include "codec/encode/kestrel/kestrel_time_models.h"

#include "codec/encode/entropy/time_models.h"

namespace tess {

// Every row is evaluated left to right in single precision, inputs converted
// to float first.

float TimeDeltaLiterals(int32_t literals) {
  const float l = float(literals);
  return MeanOfFour(0.324f * l, 0.433f * l, 0.55f * l, 0.289f * l);
}

// For example, 100 near offsets give rows 51, 95.8, 117 and 54.3.
float TimeOffsetSplit(int32_t near_offsets) {
  const float c = float(near_offsets);
  return MeanOfFour(24.0f + 0.27f * c, 53.0f + 0.428f * c, 62.0f + 0.55f * c, 33.0f + 0.213f * c);
}

float TimeFarOffsets(int32_t far_offsets) {
  const float f = float(far_offsets);
  return MeanOfFour(56.01f + 1.285f * f, 33.347f + 3.369f * f, 133.394f + 2.446f * f, 67.64f + 1.032f * f);
}

// Every token row is grouped so that its additions run in the same fixed order.
float TimeKestrelTokens(int32_t n, int32_t tokens, int32_t long_tokens) {
  const float s = float(n), t = float(tokens), c = float(long_tokens);
  return MeanOfFour(
      ((200.0f + 0.363f * s) + 5.393f * t) + 29.655f * c, ((200.0f + 0.429f * s) + 6.977f * t) + 49.739f * c,
      ((200.0f + 0.538f * s) + 8.676f * t) + 69.864f * c, ((200.0f + 0.255f * s) + 5.364f * t) + 30.818f * c);
}

float TimeKestrelRawTokens(int32_t n, int32_t tokens, int32_t long_tokens, int32_t literals) {
  const float s = float(n), t = float(tokens), c = float(long_tokens), l = float(literals);
  return MeanOfFour((((200.0f + 0.371f * s) + 5.259f * t) + 25.474f * c) + 0.131f * l,
                    (((200.0f + 0.414f * s) + 6.678f * t) + 62.007f * c) + 0.065f * l,
                    (((200.0f + 0.562f * s) + 8.19f * t) + 75.523f * c) + 0.008f * l,
                    (((200.0f + 0.272f * s) + 5.018f * t) + 29.297f * c) + 0.07f * l);
}

}  // namespace tess
