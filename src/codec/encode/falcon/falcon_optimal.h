// The Falcon slice encoder of levels 5 and above.
//
// The slice is first encoded with quick lazy parses over the match table's
// candidates (the baselines: minimum length 4, then 3 from level 7, then
// 8); the cheapest one's statistics, damped against the previous slice's,
// price a dynamic program over the slice. At level 8 and above, when the
// program's result switches the literal mode, one more pass runs with the
// new mode. Every attempt is assembled apart and only the cheapest reaches
// the destination; the statistics of a dynamic-program result that wins are
// kept for the next slice.
#pragma once

#include <cstdint>

#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"
#include "codec/encode/match/match_table.h"

namespace tess {

// What one slice went through, for tests and tuning: the attempts are the
// baselines in their order, then the dynamic program's passes.
struct FalconOptimalReport {
  int baselines = 0;              // baselines run
  int passes = 0;                 // dynamic-program passes run
  int priced_mode[2] = {-1, -1};  // literal mode each pass priced
  int result_mode[2] = {-1, -1};  // literal mode each pass's assembly chose (-1: failed)
  int kept = -1;                  // attempt in the destination: 0-2 baselines, 3 + pass
};

// The EncodeSlice contract for a slice of n bytes at src, start_pos bytes
// into the window: the payload length, or -1 for a slice of 128 bytes or
// less and when the first baseline does not come out smaller than the
// slice.
int FalconOptimalSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable& table, const uint8_t* src, int32_t n,
                       uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost,
                       FalconOptimalReport* report = nullptr);

}  // namespace tess
