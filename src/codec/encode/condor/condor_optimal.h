// The Condor slice encoder of levels 5 and above.
//
// Parse 1 codes distances of 8 and more: a quick lazy parse over the match
// table's candidates with minimum length 4 (the baseline), then one with
// minimum length 8, then the dynamic program priced by the cheaper
// baseline's statistics. At level 9 parse 2 also codes distances below 8,
// with its own baseline of minimum length 3 and its own dynamic program.
// Baselines are assembled at level 4 without multi-array streams. A parse
// whose first baseline does not come out smaller than the slice ends there.
// Every attempt is assembled apart and only the cheapest one (the earlier
// on ties) reaches the destination.
//
// A dynamic-program result smaller than the slice saves its statistics for
// the same parse of the next slice, whose prices start from a blend of its
// own baseline's and these.
#pragma once

#include <cstdint>

#include "codec/encode/driver/lzcoder.h"
#include "codec/encode/driver/scratch_slots.h"
#include "codec/encode/match/match_table.h"

namespace tess {

// What one slice went through, for tests and tuning. Attempts are numbered
// 0 and 1 for the baselines of parse 1 (minimum length 4, then 8), 2 for the
// baseline of parse 2, 3 and 4 for the dynamic programs of parse 1 and 2.
struct CondorOptimalReport {
  int attempts_run = 0;  // how many were assembled
  int programs_run = 0;  // dynamic programs started
  int kept = -1;         // attempt in the destination, -1 when none
  int32_t kept_min_distance = 0;
};

// The EncodeSlice contract for a slice of n bytes at src, start_pos bytes
// into the window: the payload length, or -1 for a slice of 128 bytes or
// less and when no attempt comes out smaller than the slice.
int CondorOptimalSlice(lzcoder* lz, ScratchSlots* slots, const MatchTable& table, const uint8_t* src, int32_t n,
                       uint8_t* dst, uint8_t* dst_end, int64_t start_pos, int32_t* mode, float* cost,
                       CondorOptimalReport* report = nullptr);

}  // namespace tess
