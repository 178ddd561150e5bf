/*
 * Rejects every multi-array decode by returning -1, without reading its arguments.
 */
#include "codec/decode/byte_array.h"

namespace tess {

int32_t DecodeMultiArray(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t**, int32_t*, int32_t, int32_t*,
                         bool, uint8_t*, uint8_t*) {
  return -1;
}

}  // namespace tess
