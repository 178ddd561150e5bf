/*
 * Provides DecodeTansArray, which reads none of its arguments and always returns -1.
 */
#include "codec/decode/tans_decoder.h"

namespace tess {

int32_t DecodeTansArray(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*) { return -1; }

}  // namespace tess
