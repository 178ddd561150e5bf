// Falcon slice assembly: the parse's streams become the slice payload.
//
// Payload, in order: the 8 raw initial bytes (first slice of a stream only),
// the literal array (delta or raw: the literal mode), the token array, the
// offset arrays, the length-code array and the bit area. Every part is
// priced; the slice's cost is the sum of the parts' costs, the bit area's
// bytes, the initial bytes and the decode-time estimates of the token loop
// and of the length expansion.
#pragma once

#include <cstdint>

#include "codec/encode/falcon/falcon_streams.h"

namespace tess {

// Histograms of the arrays a slice was coded with, the input of the
// optimal levels' price tables. Counts are 32-bit, in this order.
struct FalconStats {
  uint32_t raw_literals[256];
  uint32_t delta_literals[256];
  uint32_t tokens[256];
  uint32_t length_codes[256];
  uint32_t offset_scale;  // 0 for plain offset codes
  uint32_t offset_codes[256];
  uint32_t low_parts[256];
};
static_assert(sizeof(FalconStats) == 6148, "the saved statistics record is 6148 bytes");

struct FalconAssembleArgs {
  uint32_t entropy_flags;
  float speed_tradeoff;
  int32_t level;
  bool allow_scaled;  // scaled offsets may be tried
  bool first_slice;   // the slice starts the stream: 8 raw initial bytes
};

// Writes the payload of the parsed slice at dst, never at or past dst_end.
// Returns its length with the literal mode in *mode and the cost in *cost;
// or the slice length (the slice is better stored) with *cost at 2^30.
// When stats is given it receives the histograms of what was coded.
int32_t FalconAssembleSlice(FalconStreams& s, uint8_t* dst, uint8_t* dst_end, const FalconAssembleArgs& args,
                            FalconStats* stats, int32_t* mode, float* cost);

}  // namespace tess
