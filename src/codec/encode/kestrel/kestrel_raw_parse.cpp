// The optimal parse of KestrelRaw: every array is stored, so each literal
// costs a byte, each token a byte and a little decode time, each near
// offset two bytes; the prices are fixed (1/32 bit) and the half is parsed
// in one pass.
#include <algorithm>

#include "codec/encode/kestrel/kestrel_optimal_parse.h"

namespace tess {

namespace {
// Prices are in 1/32 bit. A literal is one stored byte (256), a token adds 16 to its byte, and a
// near match adds two offset bytes (512) to a token.
constexpr int32_t kLiteral = 256;
constexpr int32_t kToken = 272;
constexpr int32_t kNearMatch = kToken + 512;
constexpr int32_t kFarOffset = 1104;
}  // namespace

bool KestrelRawParseHalf(OptimalParser& p, int32_t first, int32_t half_end, int32_t half_start, uint32_t distance,
                         HalfEnd* result) {
  const OptimalSliceInput& in = *p.in;
  const uint8_t* const src = in.src;
  // Matches are clipped at match_end, 16 bytes before the slice end at most. No step starts at
  // stop or later; those positions are covered only by the literal tail chosen at the end.
  const int32_t match_end = std::min(half_end, in.n - 16);
  const uint8_t* const limit = src + match_end;
  const int32_t stop = match_end - 5;
  ParseState* const st = p.states;
  const uint32_t min_len = p.min_len;

  // Every state through half_end is reset, because the end search reads up to half_end. The start
  // costs 0 and carries the distance in force.
  for (int32_t q = first; q <= half_end; ++q) st[q] = ParseState{kUnreached, 0, 0, 0, 0};
  st[first] = ParseState{0, 0, 0, distance, 0};

  // The short token behind a match; it never moves the parse's horizon.
  auto extra_token = [&](int32_t i, uint32_t k, uint32_t len, uint32_t d, int32_t x) {
    // Behind a match ending at j, up to 7 literals that differ at d, then h equal bytes (capped at
    // 15), form the short token. For example, t=2 with 5 equal bytes relaxes j+7 at x plus a token
    // and two literals. Nothing is tried when all eight bytes differ or the token would start at
    // or past stop.
    const int32_t j = i + int32_t(len);
    int32_t t = 0;
    while (t < 8 && src[j + t] != src[j + t - int64_t(d)]) ++t;
    if (t == 8 || j + t >= stop) return;
    const uint32_t h = std::min<uint32_t>(MatchLength(src + j + t, limit, d), 15);
    Relax(st, j + t + int32_t(h), x + kToken + kLiteral * t, k, len, d, h * 256 + uint32_t(t), nullptr);
  };

  int32_t anchor = first;
  int32_t i = first;
  while (i < stop) {
    const ParseState& S = st[i];
    const bool reached = Reached(S);

    // 1. The anchor of the literal run.
    if (reached && i != anchor) {
      const ParseState& A = st[anchor];
      // The anchor is where the current literal run began. When i is reached more cheaply by a
      // match of two or more bytes, the run restarts at i. When literals are no dearer and the run
      // exceeds 63, i is offered the long literal run with a surcharge of 528.
      const int32_t c = A.cost + kLiteral * (i - anchor);
      if (S.cost < c) {
        if (S.match_len >= 2) anchor = i;
      } else if (i - anchor > 63) {
        Relax(st, i, c + 528, uint32_t(i - anchor), 0, A.distance, 0, nullptr);
      }
    }

    // 2. Seven literals, or six and a byte at the distance in force.
    const uint32_t o = S.distance;
    // Seven positions ahead: when byte 6 repeats at the distance in force, six literals and a
    // 1-byte match cost 6*256+272 = 1808. Otherwise seven literals cost 1792+272 = 2064, and i+8
    // is added when byte 7 repeats.
    if (reached && i + 7 <= stop) {
      if (src[i + 6] == src[i + 6 - int64_t(o)]) {
        Relax(st, i + 7, S.cost + 1808, 6, 1, o, 0, nullptr);
      } else {
        Relax(st, i + 7, S.cost + 2064, 7, 0, o, 0, nullptr);
        if (src[i + 7] == src[i + 7 - int64_t(o)]) Relax(st, i + 8, S.cost + 2064, 7, 1, o, 0, nullptr);
      }
    }

    // 3. The literal predecessor.
    const int32_t preds = std::min(7, i - first);
    int32_t kL = 0;
    int32_t cL = reached ? S.cost : kUnreached;
    const int32_t span = i - anchor;
    // Within 7 literals of the anchor, the literal path starts at the anchor. In a longer run, the
    // first reached predecessor among the last 7 that beats i's own cost is taken. kL=0 means the
    // step starts at i itself.
    if (span > 0 && span < 8) {
      kL = span;
      cL = st[anchor].cost + kLiteral * span;
    } else if (span >= 8) {
      for (int32_t k = 1; k <= preds; ++k) {
        const ParseState& Q = st[i - k];
        if (Reached(Q) && Q.cost + kLiteral * k < cL) {
          kL = k;
          cL = Q.cost + kLiteral * k;
          break;
        }
      }
    }

    // 4. Recent distances.
    int32_t jump = -1;
    const uint32_t literal_distance = st[i - kL].distance;
    // Each reached state among i and its last 7 predecessors offers its distance. Repeats of the
    // literal predecessor's distance are skipped, except from kL itself.
    for (int32_t k = 0; k <= preds; ++k) {
      const ParseState& Q = st[i - k];
      if (!Reached(Q) || (k != kL && Q.distance == literal_distance)) continue;
      const uint32_t d = Q.distance, uk = uint32_t(k);
      const int32_t x = Q.cost + kLiteral * k + kToken;
      const uint32_t e = MatchLength(src + i, limit, d);
      // A recent match over 90 bytes is taken outright: its end is relaxed and the scan jumps
      // there without visiting the positions inside.
      if (e > 90) {
        Relax(st, i + int32_t(e), x, uk, e, d, 0, nullptr);
        jump = i + int32_t(e);
        break;
      }
      // From 16 bytes on, each further 15 bytes cost one more token, and a leftover single byte is
      // dropped. For example, e=40 relaxes i+40 at two extra tokens, while e=31 relaxes i+30 at
      // one. The ends i+15 and i+14 are also offered at the base price.
      if (e >= 16) {
        uint32_t r = e - 15;
        int32_t x2 = x;
        while (r > 1) {
          x2 += kToken;
          r -= std::min<uint32_t>(r, 15);
        }
        Relax(st, i + int32_t(e - r), x2, uk, e - r, d, 0, nullptr);
        Relax(st, i + 15, x, uk, 15, d, 0, nullptr);
        Relax(st, i + 14, x, uk, 14, d, 0, nullptr);
      } else if (e >= 1) {
        Relax(st, i + int32_t(e), x, uk, e, d, 0, nullptr);
        extra_token(i, uk, e, d, x);
        if (e > 2) Relax(st, i + int32_t(e) - 1, x, uk, e - 1, d, 0, nullptr);
      }
    }

    // 5. Candidates, when the position lists one long enough.
    const MatchPair* listed = in.candidates + size_t(i) * kMatchPairsPerPosition;
    // Listed candidates are tried only when no long recent match was taken and the first listed
    // one reaches min_len.
    if (jump < 0 && listed[0].length >= min_len) {
      OptimalCandidate cand[kMatchPairsPerPosition + 1];
      bool big;
      int best;
      const int count = GatherCandidates(in, i, limit, min_len, p.table, cand, &big, &best);
      // Far candidates start from the cheaper of i's own state and the literal path plus a token.
      // A best candidate over 90 bytes is taken outright, like a long recent match.
      if (big) {
        int32_t kB = 0;
        int32_t B = reached ? S.cost : kUnreached;
        if (kL > 0 && cL != kUnreached && cL + kToken < B) {
          kB = kL;
          B = cL + kToken;
        }
        if (B != kUnreached) {
          if (cand[best].length > 90) {
            const OptimalCandidate& m = cand[best];
            Relax(st, i + int32_t(m.length), B + 336, uint32_t(kB), m.length, m.distance, 0, nullptr);
            jump = i + int32_t(m.length);
          } else {
            const uint32_t in_force = st[i - kB].distance;
            for (int k = 0; k < count; ++k) {
              const uint32_t len = cand[k].length, d = cand[k].distance;
              // Near distances and the distance in force are skipped here because the loops below
              // and the recent-distance step price them. The far loop stops at the first candidate
              // below in.a.
              if (d <= kNearDistanceMax || d == in_force) continue;
              if (len < in.a) break;
              const int32_t price = B + kFarOffset + FarMatchExtra(len, d, i, half_start);
              Relax(st, i + int32_t(len), price, uint32_t(kB), len, d, 0, nullptr);
              extra_token(i, uint32_t(kB), len, d, price);
              if (len > in.a) Relax(st, i + int32_t(len) - 1, price, uint32_t(kB), len - 1, d, 0, nullptr);
            }
          }
        }
      }
      if (cL != kUnreached) {
        const uint32_t ukL = uint32_t(kL);
        for (int k = 0; k < count; ++k) {
          const uint32_t len = cand[k].length, d = cand[k].distance;
          if (d > kNearDistanceMax) continue;
          const int32_t y = cL + kNearMatch;
          // A near match over 15 bytes relaxes each 15-byte prefix at one more token each: 33
          // relaxes i+15, i+30 and i+33. Shorter matches also offer ends one and two bytes shorter
          // while those stay at least min_len.
          if (len > 15) {
            int32_t x = y;
            uint32_t v = 15;
            Relax(st, i + 15, x, ukL, 15, d, 0, nullptr);
            for (;;) {
              const uint32_t r = len - v;
              if (r <= 1) break;
              v += std::min<uint32_t>(r, 15);
              x += kToken;
              Relax(st, i + int32_t(v), x, ukL, v, d, 0, nullptr);
            }
            if (v == len) extra_token(i, ukL, len, d, x);
          } else {
            Relax(st, i + int32_t(len), y, ukL, len, d, 0, nullptr);
            extra_token(i, ukL, len, d, y);
            if (len > min_len) Relax(st, i + int32_t(len) - 1, y, ukL, len - 1, d, 0, nullptr);
            if (len > min_len + 1) Relax(st, i + int32_t(len) - 2, y, ukL, len - 2, d, 0, nullptr);
          }
        }
      }
    }

    // After an outright long match, the scan resumes at its end with a fresh anchor; otherwise it
    // moves one position on.
    if (jump >= 0) {
      i = jump;
      anchor = i;
    } else {
      i += 1;
    }
  }

  // The cheapest end with literals to the half end, or the anchor.
  int32_t end = -1;
  int64_t best_total = 0;
  // The end is the reached state, from 16 before stop up to half_end, whose cost plus trailing
  // literals is least. The anchor replaces it when cheaper.
  for (int32_t q = std::max(first, stop - 16); q <= half_end; ++q) {
    if (!Reached(st[q])) continue;
    const int64_t total = int64_t(st[q].cost) + int64_t(kLiteral) * (half_end - q);
    if (end < 0 || total < best_total) {
      best_total = total;
      end = q;
    }
  }
  if (anchor < stop && (end < 0 || int64_t(st[anchor].cost) + int64_t(kLiteral) * (half_end - anchor) < best_total))
    end = anchor;
  // The path must lead back to first, and the emitted tokens must bring the writer exactly to end;
  // otherwise the half fails.
  if (!CollectTokens(st, first, end, p.arr)) return false;
  int32_t pos = first;
  uint32_t recent = distance;
  EmitOptimalTokens(*p.streams, src, p.arr->entries, p.arr->size, &pos, &recent);
  p.arr->size = 0;
  result->position = end;
  result->distance = st[end].distance;
  return pos == end;
}

}  // namespace tess
