// Decode-time estimates of a Kestrel slice's parts, in the same units as
// the byte-array models: each is the mean of four linear rows.
#pragma once

#include <cstdint>

#include "codec/common/stream_format.h"

namespace tess {

float TimeDeltaLiterals(int32_t literals);
float TimeOffsetSplit(int32_t near_offsets);
float TimeFarOffsets(int32_t far_offsets);
float TimeKestrelTokens(int32_t n, int32_t tokens, int32_t long_tokens);
float TimeKestrelRawTokens(int32_t n, int32_t tokens, int32_t long_tokens, int32_t literals);

// The decoder scratch a Kestrel slice of n bytes may need.
inline int32_t KestrelScratchLimit(int32_t n) {
  int32_t limit = 2 * n + 32 + 0xD000;
  return limit < int32_t(kDecoderScratchSize) ? limit : int32_t(kDecoderScratchSize);
}

}  // namespace tess
