// Run-length byte arrays (array type 3).
#pragma once

#include <cstdint>

namespace tess {

// Decodes the run-length payload [src, src_end) into exactly [out, out_end).
// Returns the payload size, or -1. The nested form assembles its command
// stream at the front of [scratch, scratch_end); depth is the array's
// nesting depth.
int32_t DecodeRleArray(int depth, const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end,
                       uint8_t* scratch, uint8_t* scratch_end);

}  // namespace tess
