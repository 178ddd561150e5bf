#include "codec/encode/kestrel/kestrel_optimal_parse.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "codec/common/mem.h"
#include "codec/encode/kestrel/kestrel_pick_candidate.h"
#include "codec/encode/kestrel/kestrel_token_writer.h"

namespace tess {

namespace {

// The body of GatherCandidates, inlined into the parse's position loop.
[[gnu::always_inline]] inline int GatherAt(const OptimalSliceInput& in, int32_t i, const uint8_t* limit,
                                           uint32_t min_len, const MinLengthTable& table, OptimalCandidate* out,
                                           bool* big, int* best) {
  const uint8_t* q = in.src + i;
  const MatchPair* listed = in.candidates + size_t(i) * kMatchPairsPerPosition;
  const uint32_t left = uint32_t(limit - q);
  int count = 0;
  for (int k = 0; k < kMatchPairsPerPosition; ++k) {
    uint32_t len = listed[k].length;
    uint32_t d = listed[k].distance;
    if (len < min_len) break;
    len = std::min(len, left);
    if (d >= in.max_distance) continue;
    if (d < 8) {
      d = SpreadShortDistance(d);
      if (in.start_pos + i < int64_t(d)) continue;
      len = MeasureMatch(q, limit, d);
      if (len < min_len) continue;
    }
    if (len < table(d)) continue;
    out[count++] = OptimalCandidate{len, d};
  }
  const uint32_t len8 = MeasureMatch(q, limit, 8);
  if (len8 >= min_len) out[count++] = OptimalCandidate{len8, 8};
  *big = false;
  *best = 0;
  for (int k = 0; k < count; ++k) {
    if (out[k].distance > kNearDistanceMax || out[k].length > 90) *big = true;
    if (out[k].length > out[*best].length) *best = k;
  }
  return count;
}

}  // namespace

int GatherCandidates(const OptimalSliceInput& in, int32_t i, const uint8_t* limit, uint32_t min_len,
                     const MinLengthTable& table, OptimalCandidate* out, bool* big, int* best) {
  return GatherAt(in, i, limit, min_len, table, out, big, best);
}

int32_t FarMatchExtra(uint32_t len, uint32_t d, int32_t i, int32_t half_start) {
  int32_t extra = 128;
  // The far-offset value counts from the match source to the half start.
  if (int64_t(d) + half_start - i >= 0xC00000) extra += 256;
  if (d > 0x400000)
    extra += 640;
  else if (d > 0x100000)
    extra += 128;
  if (len > 28) extra += len < 281 ? 24 + 256 : 24 + 768;
  return extra;
}

void EmitOptimalTokens(KestrelStreams& s, const uint8_t* src, const OptimalToken* tokens, uint32_t count, int32_t* pos,
                       uint32_t* recent) {
  for (uint32_t k = 0; k < count; ++k) {
    const OptimalToken& t = tokens[k];
    EmitShort(s, t.match_len, t.literals, t.distance, -int64_t(*recent), src + *pos);
    *pos += int32_t(t.literals + t.match_len);
    if (t.distance != 0) *recent = t.distance;
  }
}

namespace {

// The price of the literals of a run that has reached m bytes beyond the
// tokens' own literal slots.
int32_t RunOverhead(int32_t m, const int32_t* tok) {
  if (m <= 7) return 0;
  if (m <= 63) return ((m - 8) / 7 + 1) * tok[0x87];
  if (m <= 315) return tok[0] + 344;
  return tok[0] + 856;
}

// Writes the window's tokens and adds 2 per byte they put into the literal
// (raw or delta, by the priced mode), token and near-offset streams.
void WriteWindow(OptimalParser& p, int32_t* pos, uint32_t* recent) {
  KestrelStreams& s = *p.streams;
  const uint8_t* lit0 = p.literal_mask ? s.delta_cursor : s.lit_cursor;
  const uint8_t* tok0 = s.token_cursor;
  const uint8_t* near0 = s.near_cursor;
  EmitOptimalTokens(s, p.in->src, p.arr->entries, p.arr->size, pos, recent);
  p.arr->size = 0;
  KestrelSliceStats& st = *p.stats;
  const uint8_t* lit1 = p.literal_mask ? s.delta_cursor : s.lit_cursor;
  for (const uint8_t* b = lit0; b < lit1; ++b) st.literals[*b] += 2;
  for (const uint8_t* b = tok0; b < s.token_cursor; ++b) st.tokens[*b] += 2;
  for (const uint8_t* b = near0; b < s.near_cursor; b += 2) {
    st.near_low[b[0]] += 2;
    st.near_high[b[1]] += 2;
  }
}

}  // namespace

bool OptimalParseHalf(OptimalParser& p, int32_t first, int32_t half_end, int32_t half_start, uint32_t distance,
                      HalfEnd* result) {
  const OptimalSliceInput& in = *p.in;
  const uint8_t* const src = in.src;
  const int32_t match_end = std::min(half_end, in.n - 16);
  const uint8_t* const limit = src + match_end;
  const int32_t stop = match_end - 5;
  ParseState* const st = p.states;
  const uint8_t mask = p.literal_mask;
  const uint32_t min_len = p.min_len;

  CostedStates cs{st, p.costs};
  for (int32_t q = first; q <= half_end; ++q) cs.Set(q, ParseState{kUnreached, 0, 0, 0, 0});
  cs.Set(first, ParseState{0, 0, 0, distance, 0});

  auto lit = [&](int32_t q, uint32_t o) { return p.prices->literals[uint8_t(src[q] - (mask & src[q - int64_t(o)]))]; };
  // Raw literals cost the same at every distance: sums of their prices
  // come from running totals over the window (prefix[q] is the sum from
  // the window start to q), extended on demand.
  int32_t* const prefix = mask == 0 ? p.literal_prefix : nullptr;
  [[maybe_unused]] int32_t prefix_first = 0;
  int32_t prefix_end = 0;
  auto lits = [&](int32_t q, int32_t k, uint32_t o) {
    if (prefix) {
      assert(q >= prefix_first);
      const int32_t* const table = p.prices->literals;
      for (; prefix_end < q + k; ++prefix_end) prefix[prefix_end + 1] = prefix[prefix_end] + table[src[prefix_end]];
      return prefix[q + k] - prefix[q];
    }
    int32_t sum = 0;
    for (int32_t j = 0; j < k; ++j) sum += lit(q + j, o);
    return sum;
  };
  // A short token behind a match that ends at j: up to 7 literals, then up
  // to 15 bytes more at the same distance.
  // Where it ends (-1: no such token), what it adds to the match's cost,
  // and its extra code; the same for every predecessor of one match.
  struct ExtraStep {
    int32_t pos;
    int32_t add;
    uint32_t extra;
  };
  auto find_extra_step = [&](int32_t j, uint32_t d) {
    // The first of the 8 bytes at j that equals the byte d back: the
    // lowest zero byte of their difference (j + 8 stays inside the slice).
    const uint64_t diff = Load64(src + j) ^ Load64(src + j - int64_t(d));
    const uint64_t zero = (diff - 0x0101010101010101ull) & ~diff & 0x8080808080808080ull;
    if (zero == 0) return ExtraStep{-1, 0, 0};
    const int32_t t = int32_t(__builtin_ctzll(zero) >> 3);
    if (j + t >= stop) return ExtraStep{-1, 0, 0};
    const uint32_t h = std::min<uint32_t>(MatchLength(src + j + t, limit, d), 15);
    return ExtraStep{j + t + int32_t(h), p.prices->tokens[0x80 + 8 * h + uint32_t(t)] + lits(j, t, d),
                     h * 256 + uint32_t(t)};
  };
  // The step depends only on where the match ends and its distance (and on
  // the prices): a match seen again one position on, one byte shorter, ends
  // at the same place. Recent answers are kept by (end, distance), dropped
  // at every window start.
  struct KnownExtra {
    int32_t end;
    uint32_t distance;
    ExtraStep step;
  };
  KnownExtra known_extra[128];
  auto extra_step = [&](int32_t i, uint32_t len, uint32_t d) {
    const int32_t j = i + int32_t(len);
    KnownExtra& slot = known_extra[(uint32_t(j) * 0x9E3779B1u ^ d * 0x85EBCA6Bu) >> 25];
    if (slot.end != j || slot.distance != d) slot = KnownExtra{j, d, find_extra_step(j, d)};
    return slot.step;
  };
  auto relax_extra = [&](const ExtraStep& x, uint32_t k, uint32_t len, uint32_t d, int32_t cost, int32_t* furthest) {
    if (x.pos >= 0) cs.Relax(x.pos, cost + x.add, k, len, d, x.extra, furthest);
  };
  auto extra_token = [&](int32_t i, uint32_t k, uint32_t len, uint32_t d, int32_t x, int32_t* furthest) {
    relax_extra(extra_step(i, len, d), k, len, d, x, furthest);
  };

  // Delta literals cost by the distance of the state they follow: each
  // processed state keeps the sums of the 0..7 literals after it at its own
  // distance (computed once, read by the seven positions behind it). The
  // sums of state q are in row q & 7, valid while tag[q & 7] == q; prices
  // change per window, so the rows are dropped at every window start.
  int32_t run_sums[8][8];
  int32_t run_tag[8];
  // The token prices of a match of m bytes (m < 16) behind k literals, by
  // k: at a recent distance (recent_row) or with a near offset (near_row).
  // Rebuilt with the prices at every window start.
  alignas(16) int32_t recent_row[8][16];
  alignas(16) int32_t near_row[8][16];

  int32_t s = first;
  int32_t write_pos = first;
  uint32_t recent = distance;
  for (;;) {
    const int32_t* tok = p.prices->tokens;
    for (int k = 0; k < 8; ++k) {
      for (int m = 0; m < 16; ++m) {
        recent_row[k][m] = tok[0x80 + 8 * m + k];
        near_row[k][m] = tok[k + 8 * m];
      }
    }
    if (prefix) {
      prefix_first = prefix_end = s;
      prefix[s] = 0;
    }
    for (int32_t& t : run_tag) t = INT32_MIN;
    for (KnownExtra& x : known_extra) x.end = -1;
    int32_t anchor = s;
    int32_t run = 0;
    int32_t furthest = std::min(s + 1024, stop);
    const int32_t wend = std::min(s + 4096, stop);
    int32_t i = s;
    int32_t end;
    bool final;
    for (;;) {
      if (furthest > wend) {
        end = furthest;
        final = furthest >= stop;
        break;
      }
      if (i >= stop) {
        end = stop;
        final = true;
        break;
      }
      ParseState& S = st[i];

      // 1. The literal run from the anchor.
      if (i > anchor) {
        const ParseState& A = st[anchor];
        run += lit(i - 1, A.distance);
        if (Reached(S)) {
          const int32_t m = i - anchor;
          if (m > 63)
            cs.Relax(i, A.cost + run + tok[0] + (m < 316 ? 256 : 768), uint32_t(m), 0, A.distance, 0, nullptr);
          if (S.match_len >= 2 && A.cost + run + RunOverhead(m, tok) >= S.cost) {
            anchor = i;
            run = 0;
          }
        }
      }

      // 2. Early end: nothing after i is reached by a match.
      if (Reached(S) && S.match_len >= 2 && i + 8 >= furthest && i - s > 1023) {
        bool later = false;
        for (int32_t q = i + 1; q <= furthest && !later; ++q) later = Reached(st[q]) && st[q].match_len >= 2;
        if (!later) {
          for (int32_t q = i + 1; q <= furthest; ++q) cs.Unreach(q);
          end = i;
          final = false;
          break;
        }
      }

      const bool reached = Reached(S);
      const uint32_t o = S.distance;
      // 3. Seven literals, or six and a byte at the distance in force.
      if (reached && !prefix) {
        int32_t* const sums = run_sums[i & 7];
        const int32_t* const before = run_sums[(i - 1) & 7];
        if (run_tag[(i - 1) & 7] == i - 1 && st[i - 1].distance == o) {
          // The previous state's sums, less its first literal, plus one.
          for (int32_t j = 0; j < 7; ++j) sums[j] = before[j + 1] - before[1];
          sums[7] = sums[6] + lit(i + 6, o);
        } else {
          int32_t sum = 0;
          sums[0] = 0;
          for (int32_t j = 0; j < 7; ++j) {
            sum += lit(i + j, o);
            sums[j + 1] = sum;
          }
        }
        run_tag[i & 7] = i;
      }
      if (reached && i + 7 < stop) {
        int32_t base = S.cost;
        const int32_t l6 = prefix ? lits(i, 6, o) : run_sums[i & 7][6];
        const int32_t l7 = prefix ? l6 + lit(i + 6, o) : run_sums[i & 7][7];
        if (src[i + 6] == src[i + 6 - int64_t(o)]) {
          cs.Relax(i + 7, base + l6 + tok[0x8E], 6, 1, o, 0, &furthest);
          base += l6;
        }
        cs.Relax(i + 7, base + l7 + tok[0x87], 7, 0, o, 0, &furthest);
        if (src[i + 7] == src[i + 7 - int64_t(o)]) cs.Relax(i + 8, base + l7 + tok[0x8F], 7, 1, o, 0, &furthest);
      }

      // 4. Candidates.
      OptimalCandidate cand[kMatchPairsPerPosition + 1];
      bool big;
      int best;
      const int count = GatherAt(in, i, limit, min_len, p.table, cand, &big, &best);

      // 5. Predecessors: the states up to 7 literals back.
      const int32_t preds = std::min(7, i - s);
      int32_t c[8];
      bool pred_reached[8];
      if (prefix) {
        lits(i, 0, 0);  // the running totals reach i
        for (int32_t k = 0; k <= preds; ++k) {
          const ParseState& Q = st[i - k];
          pred_reached[k] = Reached(Q);
          if (pred_reached[k]) c[k] = Q.cost + (prefix[i] - prefix[i - k]);
        }
      } else {
        // Neighbouring states mostly share their distance: the literal sum
        // of one extends that of the one before.
        uint32_t sum_distance = 0;
        int32_t sum_count = -1;  // literals in sum (-1: none yet)
        int32_t sum = 0;
        for (int32_t k = 0; k <= preds; ++k) {
          const ParseState& Q = st[i - k];
          pred_reached[k] = Reached(Q);
          if (!pred_reached[k]) continue;
          if (run_tag[(i - k) & 7] == i - k) {
            c[k] = Q.cost + run_sums[(i - k) & 7][k];
            continue;
          }
          if (sum_count < 0 || Q.distance != sum_distance) {
            sum_distance = Q.distance;
            sum_count = 0;
            sum = 0;
          }
          for (; sum_count < k; ++sum_count) sum += lit(i - sum_count - 1, sum_distance);
          c[k] = Q.cost + sum;
        }
      }

      int32_t jump = -1;
      // 6. Far candidates and long matches.
      if (big) {
        int32_t B = reached ? S.cost : kUnreached;
        int32_t kB = 0;
        for (int32_t k = 1; k <= preds; ++k) {
          if (pred_reached[k] && c[k] + tok[0x80 + k] < B) {
            B = c[k] + tok[0x80 + k];
            kB = k;
            break;
          }
        }
        if (B != kUnreached) {
          if (cand[best].length > 90) {
            const OptimalCandidate& m = cand[best];
            cs.Relax(i + int32_t(m.length), B + 320, uint32_t(kB), m.length, m.distance, 0, &furthest);
            jump = i + int32_t(m.length);
          } else {
            const int32_t B1 = B + 64;
            const uint32_t in_force = st[i - kB].distance;
            for (int k = 0; k < count; ++k) {
              const uint32_t len = cand[k].length, d = cand[k].distance;
              if (d <= kNearDistanceMax || d == in_force) continue;
              if (len < in.a) break;
              const int32_t price = B1 + tok[len <= 28 ? len - 5 : 2] + 768 + FarMatchExtra(len, d, i, half_start);
              cs.Relax(i + int32_t(len), price, uint32_t(kB), len, d, 0, &furthest);
              extra_token(i, uint32_t(kB), len, d, price, &furthest);
              cs.Relax(i + int32_t(len) - 1, price, uint32_t(kB), len - 1, d, 0, &furthest);
            }
          }
        }
      }

      // 7. Recent distances, and near candidates from the cheapest
      // predecessors.
      if (jump < 0) {
        bool have_best = false;
        int32_t best_c = 0;
        // The predecessors mostly share their distance: the short token
        // behind its match is found once. The match length itself mostly
        // ends inside the first 8 bytes, which one comparison finds.
        const uint64_t here = Load64(src + i);
        const bool whole_word = i + 8 <= match_end;
        uint32_t e_extra_distance = 0;
        ExtraStep e_extra{-1, 0, 0};
        bool have_e_extra = false;
        ExtraStep near_extra[kMatchPairsPerPosition + 1];
        bool have_near_extra[kMatchPairsPerPosition + 1] = {};
        // The near candidates, each with the price of its offset bytes.
        struct Near {
          uint32_t length;
          uint32_t distance;
          int32_t offset_price;
        };
        Near near[kMatchPairsPerPosition + 1];
        int near_count = 0;
        for (int n = 0; n < count; ++n) {
          const uint32_t d = cand[n].distance;
          if (d > kNearDistanceMax) continue;
          near[near_count++] =
              Near{cand[n].length, d, p.prices->near_high[d >> 8] + p.prices->near_low[d & 0xFF] + (d >= 257 ? 1 : 0)};
        }
        for (int32_t k = 0; k <= preds; ++k) {
          if (!pred_reached[k]) continue;
          const uint32_t ok = st[i - k].distance;
          const int32_t ck = c[k];
          const uint32_t uk = uint32_t(k);
          const uint64_t diff = here ^ Load64(src + i - int64_t(ok));
          const uint32_t e =
              diff != 0 && whole_word ? uint32_t(__builtin_ctzll(diff) >> 3) : MatchLength(src + i, limit, ok);
          if (e > 90) {
            cs.Relax(i + int32_t(e), ck + 256, uk, e, ok, 0, &furthest);
            jump = i + int32_t(e);
            break;
          }
          if (e >= 16) {
            int32_t x = ck + tok[0xF8 + k];
            cs.Relax(i + 15, x, uk, 15, ok, 0, &furthest);
            uint32_t r = e - 15;
            while (r > 1) {
              const uint32_t u = std::min<uint32_t>(r, 15);
              x += tok[0x80 + 8 * u];
              r -= u;
            }
            cs.Relax(i + int32_t(e - r), x, uk, e - r, ok, 0, &furthest);
          } else if (e >= 1) {
            // The match of e bytes and the shorter ones from 2 bytes, then
            // the short token behind it: all at different positions, so
            // their order does not matter.
            cs.RelaxRow(i, std::min<uint32_t>(2, e), e + 1, ck, recent_row[k], uk, ok, &furthest);
            if (!have_e_extra || e_extra_distance != ok) {
              e_extra = extra_step(i, e, ok);
              e_extra_distance = ok;
              have_e_extra = true;
            }
            relax_extra(e_extra, uk, e, ok, ck + tok[0x80 + 8 * e + uk], &furthest);
          }
          if (have_best && ck >= best_c) continue;
          have_best = true;
          best_c = ck;
          for (int nn = 0; nn < near_count; ++nn) {
            const uint32_t len = near[nn].length, d = near[nn].distance;
            if (d == ok) continue;
            const int32_t y = ck + near[nn].offset_price;
            if (len <= 14) {
              // The match and the shorter ones from min_len bytes, then the
              // short token behind it (further on).
              cs.RelaxRow(i, std::min(min_len, len), len + 1, y, near_row[k], uk, d, &furthest);
              if (!have_near_extra[nn]) {
                near_extra[nn] = extra_step(i, len, d);
                have_near_extra[nn] = true;
              }
              relax_extra(near_extra[nn], uk, len, d, y + tok[uk + 8 * len], &furthest);
            } else {
              int32_t x = y + tok[uk + 120];
              uint32_t v = 15;
              for (;;) {
                cs.Relax(i + int32_t(v), x, uk, v, d, 0, &furthest);
                const uint32_t r = len - v;
                if (r <= 1) break;
                const uint32_t w = std::min<uint32_t>(r, 15);
                v += w;
                x += tok[uk + 0x80 + 8 * w];
              }
            }
          }
        }
      }

      if (jump >= 0) {
        i = jump;
        anchor = i;
        run = 0;
        if (i >= wend) {
          end = i;
          final = furthest >= stop;
          break;
        }
        continue;
      }
      i += 1;
    }

    if (final) {
      // The cheapest of the last reached positions, with literals to the
      // half end; or the anchor, when it lies before them and is cheaper.
      int32_t last = half_end;
      while (last > s && !Reached(st[last])) --last;
      const int32_t from = std::max(last - 16, s);
      int64_t best_total = 0;
      end = -1;
      for (int32_t q = from; q <= last; ++q) {
        if (!Reached(st[q])) continue;
        const int64_t total = int64_t(st[q].cost) + lits(q, half_end - q, st[q].distance);
        if (end < 0 || total < best_total) {
          best_total = total;
          end = q;
        }
      }
      if (anchor < from) {
        const int64_t total = int64_t(st[anchor].cost) + lits(anchor, half_end - anchor, st[anchor].distance);
        if (total < best_total) end = anchor;
      }
    }
    if (!CollectTokens(st, s, end, p.arr)) return false;
    WriteWindow(p, &write_pos, &recent);
    PriceTables(*p.stats, p.prices);
    if (final) {
      result->position = end;
      result->distance = st[end].distance;
      return write_pos == end;
    }
    s = end;
  }
}

}  // namespace tess
