// How many bits a setup gives its hash tables, from the input length, the
// level and the options' override.
#pragma once

#include <cstdint>

#include "codec/encode/driver/level_options.h"

namespace tess {

// log2 of a length rounded at 2^k * 1.7071 rather than 2^k * 1.5: the float's
// bit pattern plus 0x257D86, shifted down to the exponent. 0x40000 gives 18,
// 0x30000 gives 17, 0x38000 gives 18.
int RoundLog2(int32_t len);

// level is the setup's working level; lo1/hi1 bound the result for levels 2
// and below (after taking one bit off), lo2/hi2 for the levels above.
int ChooseHashBits(int32_t src_len, int level, const LevelOptions& options, int lo1, int hi1, int lo2, int hi2);

}  // namespace tess
