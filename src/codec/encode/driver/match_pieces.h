// How the optimal levels (5 and above) cut their input for match finding.
//
// The match finders work on pieces: a piece is compressed with candidate
// lists collected over itself plus a preload of the bytes just before it.
// Inputs up to one chunk (optimal_chunk_len; 64 MiB at level 5, whose chunks
// are not bounded) are one piece. Longer inputs go in half-chunk pieces, the
// first a whole chunk, a last piece of up to 5/4 half taken whole, each with
// up to half a chunk of preload; a long-range matcher over the bytes before
// the preloads supplies matches reaching further back.
#pragma once

#include <cstdint>

#include "codec/encode/driver/level_options.h"

namespace tess {

struct MatchPiecePlan {
  int64_t end = 0;        // the input's end, from the window start
  int64_t chunk = 0;      // match-finding chunk
  int64_t half = 0;       // piece length after the first; the matcher's block size
  int64_t lrm_bytes = 0;  // bytes the long-range matcher covers from the window start (0: none)
  int32_t max_offset = 0;
};

struct MatchPiece {
  int64_t start = 0;    // from the window start
  int64_t len = 0;      // bytes compressed
  int64_t preload = 0;  // bytes before start that the finder sees first
};

// The plan for n bytes starting src_offset bytes into the window.
MatchPiecePlan PlanMatchPieces(int64_t src_offset, int64_t n, bool bounded_chunks, const LevelOptions& options);

// The piece starting at cur (from the window start), which must be below end.
MatchPiece NextMatchPiece(const MatchPiecePlan& plan, int64_t cur);

}  // namespace tess
