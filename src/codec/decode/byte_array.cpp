#include "codec/decode/byte_array.h"

namespace tess {

// Placeholder until the array decoders land: every array is rejected.
int32_t DecodeByteArray(uint8_t**, const uint8_t*, const uint8_t*, int32_t*, int32_t, bool, uint8_t*, uint8_t*) {
  return -1;
}

}  // namespace tess
