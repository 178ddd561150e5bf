// Interim stand-ins for the byte-array encoder's entry points that the driver
// calls, until the entropy encoders land (then this file goes away).
#pragma once

#include <cstdint>

namespace tess {

float TimeFill(int32_t n);
int EncodeFillArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len, uint32_t entropy_flags,
                    float speed_tradeoff, float* cost);
int EncodeByteArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len, uint32_t entropy_flags,
                    float speed_tradeoff, int32_t level, float* cost, uint32_t* histogram_out);

}  // namespace tess
