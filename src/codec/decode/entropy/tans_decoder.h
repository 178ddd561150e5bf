// tANS byte arrays (array type 1).
#pragma once

#include <cstdint>

namespace tess {

// Decodes the tANS payload [src, src_end) into exactly [out, out_end): a
// weight-table header, then a forward and a backward bit stream feeding five
// interleaved states. The decoding table is built in [scratch, scratch_end).
// Returns the payload size, or -1.
int32_t DecodeTansArray(const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end, uint8_t* scratch,
                        uint8_t* scratch_end);

}  // namespace tess
