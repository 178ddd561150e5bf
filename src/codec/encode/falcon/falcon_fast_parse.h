// The parses of the fast Falcon levels.
//
// Levels 2 to 4 search the three recent offsets and one bucket of tagged
// earlier positions at every position they examine (two entries at level 2,
// four at level 3, eight in two rows at level 4). Level 2 takes the first
// match found; level 3 looks one position ahead and moves there when the
// match there scores better; level 4 also looks two positions ahead.
//
// Levels 1 and -1 to -3 are greedy over a single hash table: short matches
// at recent offsets (level 1 only: recent offsets 1 and 2), a recent-offset-0
// match one byte ahead, then the table's candidate or distance 8; on a miss
// they step ahead faster the longer nothing has been found.
//
// No match of any level ends within 8 bytes of the slice end, and no
// position is examined within 16 bytes of it.
#pragma once

#include <cstdint>

#include "codec/encode/falcon/falcon_streams.h"
#include "codec/encode/match/bucket_hasher.h"
#include "codec/encode/match/fast_hashers.h"

namespace tess {

struct FalconParseContext {
  FalconStreams* streams;
  const uint8_t* from;  // first position to parse
  const uint8_t* slice_end;
  uint32_t max_distance;
  uint32_t min_len;  // for new distances, at least 4
};

// Levels 2, 3 and 4. `cursor` is the first position the hasher has not
// taken yet; it lives for the whole call.
void FalconParseBuckets(const FalconParseContext& ctx, BucketHasher& h, int level, const uint8_t** cursor);

// Levels 1, -1 (32-bit table) and -2, -3 (16-bit table).
void FalconParseGreedy(const FalconParseContext& ctx, SingleTableHasher32& h, int level);
void FalconParseGreedy(const FalconParseContext& ctx, SingleTableHasher16& h, int level);

}  // namespace tess
