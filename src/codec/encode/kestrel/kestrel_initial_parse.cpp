/*
 * Builds an initial parse of a slice for the optimal encoder from the chunk's precomputed
 * candidates, writing tokens into KestrelStreams. Each half of up to 64 KiB is parsed separately
 * with its own far count, while the recent distance carries across both halves. At each position
 * PickCandidate chooses among that position's candidates, and a better pick one or two positions
 * later takes its place.
 */
#include "codec/encode/kestrel/kestrel_initial_parse.h"

#include <algorithm>

#include "codec/encode/kestrel/kestrel_lazy_parse.h"
#include "codec/encode/kestrel/kestrel_pick_candidate.h"
#include "codec/encode/kestrel/kestrel_token_writer.h"

namespace tess {

void InitialParse(const OptimalSliceInput& in, KestrelStreams& s, uint32_t min_len, const MinLengthTable& table) {
  const uint8_t* const src = in.src;
  const uint8_t* const window = src - in.start_pos;
  // The recent distance starts at 8.
  uint32_t recent = 8;
  for (int half = 0; half < 2; ++half) {
    // The first half skips the initial bytes stored raw at the start of a stream.
    const int32_t first = half == 0 ? in.initial : 0x10000;
    const int32_t half_end = half == 0 ? std::min(in.n, 0x10000) : in.n;
    if (half == 1) {
      if (in.n <= 0x10000) break;
      s.first_half_tokens = s.token_count();
    }
    s.half_start = uint32_t(half == 0 ? 0 : 0x10000);
    s.far_count = 0;
    // Matches stop both at the half's end and 16 bytes before the slice's end.
    const uint8_t* const limit = src + std::min(in.n - 16, half_end);
    const uint8_t* const stop = limit - 5;
    const uint8_t* cur = src + first;
    const uint8_t* lit_start = cur;
    auto pick = [&](const uint8_t* q) {
      // Each position owns kMatchPairsPerPosition consecutive candidates, indexed by its offset
      // from src.
      const MatchPair* c = in.candidates + size_t(q - src) * kMatchPairsPerPosition;
      return PickCandidate(c, recent, q, limit, uint32_t(q - lit_start), min_len, table, window, in.max_distance);
    };
    while (cur < stop) {
      LzMatch m = pick(cur);
      if (m.length == 0) {
        cur += 1;
        continue;
      }
      // A better match one or two positions later replaces it.
      for (;;) {
        if (cur + 1 >= stop) break;
        LzMatch m1 = pick(cur + 1);
        if (m1.length >= 2 && LazyBetter(m1, m, 0)) {
          cur += 1;
          m = m1;
          continue;
        }
        if (cur + 2 >= stop) break;
        LzMatch m2 = pick(cur + 2);
        if (m2.length >= 2 && LazyBetter(m2, m, 1)) {
          cur += 2;
          m = m2;
          continue;
        }
        break;
      }
      // 16 and 31 bytes cost a continuation token that one byte less does
      // not; a near match may instead start a byte later and keep its end.
      if (m.length == 16 || m.length == 31) {
        m.length -= 1;
        if (m.distance <= kNearDistanceMax && LastTokenLiterals(uint32_t(cur - lit_start)) < 7) cur += 1;
      }
      EmitToken(s, m.length, uint32_t(cur - lit_start), m.distance, -int64_t(recent), lit_start);
      // Distance 0 is the recent match, which leaves recent unchanged.
      if (m.distance != 0) recent = m.distance;
      cur += m.length;
      lit_start = cur;
    }
    // The half's remaining bytes up to half_end become literals.
    AppendLiterals(s, lit_start, uint32_t(src + half_end - lit_start), -int64_t(recent));
    s.far_counts[half] = s.far_count;
  }
  // With a single half, every token belongs to the first half.
  if (in.n <= 0x10000) s.first_half_tokens = s.token_count();
}

}  // namespace tess
