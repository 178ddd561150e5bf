/*
 * PlanMatchPieces fixes the chunk, the piece length and the long-range span once; the caller then
 * calls NextMatchPiece from 0, moving on by each piece's len until end.
 */
#include "codec/encode/driver/match_pieces.h"

#include <algorithm>
#include <cassert>

namespace tess {

namespace {
constexpr int64_t kUnboundedChunk = 0x4000000;
}

MatchPiecePlan PlanMatchPieces(int64_t src_offset, int64_t n, bool bounded_chunks, const LevelOptions& options) {
  MatchPiecePlan plan;
  plan.end = src_offset + n;
  plan.max_offset = options.max_offset;
  plan.chunk = options.optimal_chunk_len;
  if (!bounded_chunks) plan.chunk = std::max<int64_t>(plan.chunk, kUnboundedChunk);
  if (plan.end > plan.chunk) {
    plan.half = plan.chunk / 2;
    if (options.use_long_range_matcher) {
      // Rounds end up to a whole half and subtracts the first chunk: end 9 MiB with chunk 4 MiB
      // gives 10 - 4 = 6 MiB.
      plan.lrm_bytes = (plan.end + plan.half - 1) / plan.half * plan.half - plan.chunk;
    }
  } else {
    plan.half = plan.end;
  }
  return plan;
}

MatchPiece NextMatchPiece(const MatchPiecePlan& plan, int64_t cur) {
  assert(cur < plan.end);
  const int64_t remaining = plan.end - cur;
  MatchPiece piece;
  piece.start = cur;
  int64_t step = std::min(remaining, plan.half);
  if (cur == 0) step = std::min(remaining, plan.chunk);
  // With half 2 MiB, 2.5 MiB or less left is taken as one piece, so no small piece follows it.
  if (remaining <= plan.half * 5 / 4) step = remaining;
  piece.len = step;
  if (step < plan.chunk) {
    piece.preload = std::min({plan.half, cur, plan.chunk - step});
    if (plan.max_offset > 0) piece.preload = std::min<int64_t>(piece.preload, plan.max_offset);
  }
  return piece;
}

}  // namespace tess
