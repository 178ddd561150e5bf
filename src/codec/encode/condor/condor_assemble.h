// Turning a Condor token list into the slice payload.
//
// In order: the 8 initial bytes (first slice of a stream only); the offset
// codes (offset_streams.h); one length-code array whose front holds the
// literal-run codes in token order and whose back the long-match codes in
// reverse token order; the literals in one of six layouts (`slice_mode`):
//   0  delta, one stream              3  delta, 4 streams by position mod 4
//   1  raw, one stream                4  raw, 16 streams by the previous
//   2  delta, 2 streams (the first        byte's high nibble
//      literal of each run, the rest) 5  delta, 16 streams by position mod 16
// the tokens as one array or, after the byte 0x83, eight arrays by the
// slice-relative position of each token's literals mod 8; and the bit area
// (bit_area.h).
//
// Literal runs of 3 or more take code count - 3 (255 and a long length
// count - 258 from 258 on); matches of 9 or more code length - 9 (255 and a
// long length length - 264 from 264 on). The long lengths follow the length
// array's order, as the decoder expands them: the runs' in token order, then
// the matches' in reverse.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encode/condor/condor_tokens.h"

namespace tess {

struct CondorAssembleArgs {
  uint32_t entropy_flags;
  float speed_tradeoff;
  int32_t level;
  uint32_t min_distance;  // 8, or 1 when distances below 8 occur
  bool first_slice;
};

// The length-code array of a token list: codes[0, run_codes) for the
// literal runs, then the matches' codes; long_lengths in the same order.
struct CondorLengths {
  std::vector<uint8_t> codes;
  int32_t run_codes = 0;
  std::vector<uint32_t> long_lengths;
};
void BuildCondorLengths(const CondorTokenList& list, CondorLengths* out);

// What an assembly chose besides the literal layout.
struct CondorAssembleReport {
  bool eight_token_streams = false;
  uint32_t offset_scale = 0;  // 0: plain codes
};

// Writes the payload of the list's slice at dst, never at or past dst_end.
// Returns its length with the literal layout in *mode and the cost in *cost,
// or -1 (cost 2^30) when any array fails, the decoder's scratch would not
// hold the slice or the payload is not smaller than the slice.
int32_t CondorAssembleSlice(const CondorTokenList& list, uint8_t* dst, uint8_t* dst_end, const CondorAssembleArgs& args,
                            int32_t* mode, float* cost, CondorAssembleReport* report = nullptr);

}  // namespace tess
