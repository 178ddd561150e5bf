#include "codec/encode/condor/condor_dynamic_program.h"

#include <algorithm>
#include <cassert>

#include "codec/encode/falcon/falcon_window.h"

namespace tess {

namespace {

constexpr uint32_t kCondorWindowSpan = 384;
constexpr uint32_t kCountWeight = 5;

// A new-distance candidate at the current position.
struct Candidate {
  uint32_t length;
  uint32_t distance;
  int32_t offset_price;
};

// A predecessor of the matches that start at the current position.
struct Alternative {
  uint32_t index;  // StateIndex of the state
  int32_t cost;    // its cost, the literals up to the position and their run
  uint32_t lits;
  const CondorParseState* state;
};

constexpr uint32_t kMaxAlternatives = 10;
// Each listed candidate, and below distance 8 also its own distance; then
// distance 8.
constexpr uint32_t kMaxCandidates = 2 * kMatchPairsPerPosition + 1;

// The length a new distance needs before the parse takes it.
uint32_t LengthForDistance(uint32_t d) {
  if (d > 0x3FFFFF) return 8;
  if (d > 0x1FFFFF) return 6;
  if (d > 0xFFFFF) return 5;
  return 0;
}

class Program {
 public:
  Program(const CandidateContext& c, const MatchPair* candidates, const FalconDpSettings& settings,
          uint32_t min_distance, int32_t mode, CondorStats* stats, const CondorDpBuffers& b)
      : c_(c),
        candidates_(candidates),
        set_(settings),
        min_distance_(min_distance),
        mode_(mode),
        stats_(stats),
        b_(b),
        n_(c.n) {}

  bool Run(uint32_t from, uint32_t* token_count, uint32_t* trailing);

 private:
  CondorParseState& S0(uint32_t pos) { return b_.states[StateIndex(pos, 0)]; }
  CondorParseState& S1(uint32_t pos) { return b_.states[StateIndex(pos, 1)]; }
  int32_t Lit(uint32_t pos, uint32_t delta_ref, bool first) const {
    return CondorLiteralPrice(prices_, c_.src, pos, delta_ref, first);
  }
  // The literals [from, to) as one run (the first at `from`).
  int32_t LitSum(uint32_t from, uint32_t to, uint32_t delta_ref) const {
    int32_t sum = 0;
    for (uint32_t j = from; j < to; ++j) sum += Lit(j, delta_ref, j == from);
    return sum;
  }
  int32_t RunPrice(uint32_t lits) const { return CondorRunPrice(prices_, lits); }
  // State 1 at pos compared with its run price.
  int64_t State1Total(uint32_t pos) {
    const CondorParseState& one = S1(pos);
    return one.cost == kStateUnreached ? INT64_MAX : int64_t(one.cost) + RunPrice(b_.state1_lits[pos]);
  }
  // Takes rec with cost and `lits` literals as state 1 at pos when cheaper.
  void RelaxState1(uint32_t pos, int32_t cost, uint32_t lits, const CondorParseState& rec) {
    if (int64_t(cost) + RunPrice(lits) >= State1Total(pos)) return;
    CondorParseState& one = S1(pos);
    one = rec;
    one.cost = cost;
    b_.state1_lits[pos] = lits;
  }

  void StartLiteralStates(uint32_t q);
  void GatherCandidates(uint32_t p);
  uint32_t GatherAlternatives(uint32_t p, Alternative* alts);
  void Relax(uint32_t q, int32_t cost, const CondorParseState& rec);
  void TryMatch(uint32_t p, const Alternative& alt, uint32_t len, uint32_t distance, uint32_t field,
                int32_t offset_price, uint32_t shorter_from);
  void CombinedStep(uint32_t p, const CondorParseState& rec, int32_t cost);
  bool EndOfWindow(bool last, uint32_t* trailing);
  bool Traceback(uint32_t end_index);

  const CandidateContext& c_;
  const MatchPair* candidates_;
  const FalconDpSettings set_;
  const uint32_t min_distance_;
  const int32_t mode_;
  CondorStats* stats_;
  const CondorDpBuffers& b_;
  const uint32_t n_;
  CondorPrices prices_;

  uint32_t s_ = 0;  // window start
  uint32_t e_ = 0;  // provisional window end
  uint32_t anchor_ = 0;
  int32_t anchor_lits_ = 0;  // literal prices from the anchor to the position
  Candidate cands_[kMaxCandidates];
  uint32_t cand_count_ = 0;
  uint32_t longest_ = 0;  // longest match attempted at the position

  uint32_t count_ = 0;  // tokens in the slice list
  // As the decoder keeps them after the listed tokens.
  uint32_t recent_[kCondorRecentCount] = {8, 8, 8, 8, 8, 8, 8};
};

// Two states: state 1 at q + 1 is state 0 at q and the literal at q.
void Program::StartLiteralStates(uint32_t q) {
  CondorParseState& one = S1(q + 1);
  one = S0(q);
  one.cost += Lit(q, one.recent[0], true);
  b_.state1_lits[q + 1] = 1;
}

void Program::GatherCandidates(uint32_t p) {
  cand_count_ = 0;
  const uint32_t m = set_.min_len;
  const uint32_t room = n_ - 8 - p;
  const MatchPair* list = candidates_ + size_t(p) * kMatchPairsPerPosition;
  auto add = [&](uint32_t len, uint32_t d) {
    if (len < m || len < LengthForDistance(d)) return;
    cands_[cand_count_++] = {len, d, 0};
  };
  for (int k = 0; k < kMatchPairsPerPosition; ++k) {
    if (list[k].length < m) break;
    uint32_t len = std::min(list[k].length, room);
    uint32_t d = list[k].distance;
    if (d >= c_.max_distance) continue;
    if (d < 8) {
      if (min_distance_ < 8 && InWindow(c_, p, d)) add(std::min(len, d), d);
      d = MoveToEight(d);
      if (!InWindow(c_, p, d)) continue;
      len = MeasureMovedMatch(c_, p, d);
    } else if (!InWindow(c_, p, d)) {
      continue;
    }
    add(len, d);
  }
  if (min_distance_ == 8 && 8 < c_.max_distance && InWindow(c_, p, 8)) {
    const uint32_t len = MeasureMovedMatch(c_, p, 8);
    if (len >= m) cands_[cand_count_++] = {len, 8, 0};
  }
  for (uint32_t i = 0; i < cand_count_; ++i) cands_[i].offset_price = CondorOffsetPrice(prices_, cands_[i].distance);
}

uint32_t Program::GatherAlternatives(uint32_t p, Alternative* alts) {
  uint32_t count = 0;
  auto arrival = [&](uint32_t k) {
    // State 0 at p - k with k literals; false ends the list.
    if (p < s_ + k) return false;
    const uint32_t x = p - k;
    const CondorParseState& st = S0(x);
    if (st.cost == kStateUnreached) return true;
    const int32_t cost = st.cost + LitSum(x, p, st.recent[0]) + RunPrice(k);
    alts[count++] = {StateIndex(x, 0), cost, k, &st};
    return true;
  };
  if (!set_.two_states) {
    for (uint32_t k = 0; k < set_.alternatives; ++k)
      if (!arrival(k)) return count;
    const uint32_t a = set_.alternatives;
    if (p - anchor_ > a) {
      const CondorParseState& st = S0(anchor_);
      const uint32_t k = p - anchor_;
      alts[count++] = {StateIndex(anchor_, 0), st.cost + anchor_lits_ + RunPrice(k), k, &st};
    } else {
      arrival(a);
    }
    return count;
  }
  arrival(0);
  const CondorParseState& one = S1(p);
  if (one.cost != kStateUnreached) {
    const uint32_t lits = b_.state1_lits[p];
    if (p - lits < s_) return count;
    alts[count++] = {StateIndex(p, 1), one.cost + RunPrice(lits), lits, &one};
  }
  for (uint32_t k = 1; k < set_.alternatives; ++k)
    if (!arrival(k)) return count;
  return count;
}

void Program::Relax(uint32_t q, int32_t cost, const CondorParseState& rec) {
  CondorParseState& t = S0(q);
  if (cost >= t.cost) return;
  t = rec;
  t.cost = cost;
  if (q > e_) e_ = q;
  // The same match followed by one literal.
  if (set_.two_states) RelaxState1(q + 1, cost + Lit(q, rec.recent[0], true), 1, rec);
}

// The combined step: after a full-length match, a recent-offset-0 match
// one or two literals later.
void Program::CombinedStep(uint32_t p, const CondorParseState& rec, int32_t cost) {
  const uint32_t end = p + rec.match_len;
  if (end + 4 >= n_ - 16) return;
  const uint32_t d = rec.recent[0];
  int32_t lits = 0;
  for (uint32_t k = 1; k <= 2; ++k) {
    lits += Lit(end + k - 1, d, k == 1);
    const uint32_t h = MeasureShortMatch(c_, end + k, d);
    if (h < 2) continue;
    CondorParseState next = rec;
    next.combined = (h << 8) | k;
    Relax(end + k + h, cost + lits + CondorMatchPrice(prices_, h, k, 0, end), next);
    return;
  }
}

// Relaxes the match of len bytes at p after `alt` (field 0..6 a recent
// offset, 7 the new distance), the lengths shorter_from .. len - 1 when
// shorter_from is below len and len below G, then the combined step.
void Program::TryMatch(uint32_t p, const Alternative& alt, uint32_t len, uint32_t distance, uint32_t field,
                       int32_t offset_price, uint32_t shorter_from) {
  const uint32_t* r = alt.state->recent;
  CondorParseState rec;
  rec.cost = 0;
  const uint32_t moved = field < kCondorRecentCount ? field : kCondorRecentCount - 1;
  rec.recent[0] = field < kCondorRecentCount ? r[field] : distance;
  for (uint32_t j = 1; j <= moved; ++j) rec.recent[j] = r[j - 1];
  for (uint32_t j = moved + 1; j < kCondorRecentCount; ++j) rec.recent[j] = r[j];
  rec.lit_count = alt.lits;
  rec.combined = 0;
  rec.pred = alt.index;
  rec.match_len = len;
  const uint32_t lit_start = p - alt.lits;
  const int32_t full = alt.cost + offset_price + CondorMatchPrice(prices_, len, alt.lits, field, lit_start);
  Relax(p + len, full, rec);
  if (len > longest_) longest_ = len;
  if (shorter_from < len && len < set_.long_match) {
    for (uint32_t l = shorter_from; l < len; ++l) {
      rec.match_len = l;
      Relax(p + l, alt.cost + offset_price + CondorMatchPrice(prices_, l, alt.lits, field, lit_start), rec);
    }
    rec.match_len = len;
  }
  CombinedStep(p, rec, full);
}

bool Program::Traceback(uint32_t end_index) {
  CondorToken* const list = b_.tokens + count_;
  const uint32_t room = std::min(b_.token_capacity - count_, kWindowTokenCapacity);
  uint32_t got = 0;
  uint32_t index = end_index;
  for (;;) {
    const uint32_t x = StatePos(index);
    const bool one = StateKind(index) == 1;
    const CondorParseState& rec = b_.states[index];
    if (rec.cost == kStateUnreached) return false;
    uint32_t m = one ? x - b_.state1_lits[x] : x;
    if (m == s_) break;
    if (m < s_) return false;
    const uint32_t d = rec.recent[0];
    if (rec.combined) {
      const uint32_t h = rec.combined >> 8, k = rec.combined & 0xFF;
      if (got == room || h + k > m - s_) return false;
      list[got++] = {0, m - h - k, k, h, int32_t(d)};
      m -= h + k;
    }
    if (got == room) return false;
    if (rec.match_len > m || rec.lit_count > m - rec.match_len) return false;
    const uint32_t match_start = m - rec.match_len;
    const uint32_t lit_start = match_start - rec.lit_count;
    if (lit_start < s_) return false;
    list[got++] = {0, lit_start, rec.lit_count, rec.match_len, int32_t(d)};
    const uint32_t py = StatePos(rec.pred);
    if (StateKind(rec.pred) == 0 ? py != lit_start : py != match_start || py - b_.state1_lits[py] != lit_start)
      return false;
    index = rec.pred;
  }
  std::reverse(list, list + got);
  // The parse's own recent lists drift from the decoder's once a new
  // distance equals a recent one: the offsets are rebuilt the decoder's way.
  CondorRecodeOffsets(list, got, recent_);
  count_ += got;
  return true;
}

bool Program::EndOfWindow(bool last, uint32_t* trailing) {
  if (!last) {
    const uint32_t first = count_;
    if (!Traceback(StateIndex(e_, 0))) return false;
    HalveCondorStats(stats_);
    CountCondorTokens(stats_, c_.src, s_, b_.tokens + first, count_ - first, kCountWeight);
    BuildCondorPrices(*stats_, mode_, &prices_);
    return true;
  }
  // The slice's last window: the cheapest state with the trailing literals
  // priced, no run price; the first minimum. The states are visited from the
  // slice end backwards so that the prices of the later literals of each
  // delta reference are summed once.
  const uint32_t around = set_.two_states ? e_ : anchor_;
  const uint32_t lo = std::max(around >= 8 ? around - 8 : 0, s_);
  struct Suffix {
    uint32_t delta_ref;
    uint32_t from;
    int64_t sum;  // prices of the literals [from, n) as later literals of a run
  };
  constexpr int kSuffixes = 64;  // delta references remembered; others summed afresh
  Suffix suffixes[kSuffixes];
  int suffix_count = 0;
  int64_t best = INT64_MAX;
  uint32_t best_index = 0, best_end = 0;
  for (uint32_t x = n_; x-- > lo;) {
    for (uint32_t kind = set_.two_states ? 2u : 1u; kind-- > 0;) {
      const CondorParseState& st = b_.states[StateIndex(x, kind)];
      if (st.cost == kStateUnreached) continue;
      const uint32_t end = kind ? x - b_.state1_lits[x] : x;
      if (end < s_) continue;
      const uint32_t ref = st.recent[0];
      Suffix fresh{ref, n_, 0};
      Suffix* it =
          std::find_if(suffixes, suffixes + suffix_count, [ref](const Suffix& f) { return f.delta_ref == ref; });
      if (it == suffixes + suffix_count) it = suffix_count < kSuffixes ? &(suffixes[suffix_count++] = fresh) : &fresh;
      for (uint32_t j = x + 1; j < it->from; ++j) it->sum += Lit(j, ref, false);
      if (x + 1 < it->from) it->from = x + 1;
      // A state 1 continues its run: its literal at x is a later one.
      const int64_t total = int64_t(st.cost) + Lit(x, ref, kind == 0) + it->sum;
      // Visited backwards: an equal total further on loses to this one.
      if (total <= best) {
        best = total;
        best_index = StateIndex(x, kind);
        best_end = end;
      }
    }
  }
  if (best == INT64_MAX) return false;
  if (!Traceback(best_index)) return false;
  *trailing = best_end;
  return true;
}

bool Program::Run(uint32_t from, uint32_t* token_count, uint32_t* trailing) {
  CondorParseState* const states = b_.states;
  std::fill(states, states + 2 * size_t(n_ + 2), CondorParseState{});
  BuildCondorPrices(*stats_, mode_, &prices_);
  s_ = from;
  S0(s_).cost = 0;
  Alternative alts[kMaxAlternatives];

  for (;;) {
    const FalconWindow w = OpenWindow(s_, n_, kCondorWindowSpan);
    e_ = w.end;
    anchor_ = s_;
    anchor_lits_ = 0;
    if (set_.two_states) {
      S1(s_) = CondorParseState{};
      S0(s_ + 1) = CondorParseState{};
      StartLiteralStates(s_);
    }
    uint32_t p = s_;
    for (;;) {
      if (e_ > w.limit) break;
      if (p >= n_ - 16) {
        e_ = p;
        break;
      }
      if (set_.two_states) {
        if (p >= e_) {
          // Stop at the end of the cheapest state's last match when that
          // lies at or past e.
          const int64_t c0 = S0(p).cost == kStateUnreached ? INT64_MAX : int64_t(S0(p).cost);
          const int64_t c1 = State1Total(p);
          if (c0 != INT64_MAX || c1 != INT64_MAX) {
            const uint32_t end = c0 <= c1 ? p : p - b_.state1_lits[p];
            if (end >= e_) {
              e_ = end;
              break;
            }
          }
        }
        const CondorParseState& one = S1(p);
        if (one.cost != kStateUnreached)
          RelaxState1(p + 1, one.cost + Lit(p, one.recent[0], false), b_.state1_lits[p] + 1, one);
      } else if (p > anchor_) {
        const CondorParseState& arrival = S0(p);
        if (arrival.cost != kStateUnreached &&
            int64_t(arrival.cost) < int64_t(S0(anchor_).cost) + anchor_lits_ + RunPrice(p - anchor_)) {
          anchor_ = p;
          anchor_lits_ = 0;
          if (anchor_ >= e_) {
            e_ = anchor_;
            break;
          }
        }
      }

      GatherCandidates(p);
      const uint32_t alt_count = GatherAlternatives(p, alts);
      longest_ = 0;
      int32_t cheapest = kStateUnreached;
      for (uint32_t i = 0; i < alt_count; ++i) {
        const Alternative& alt = alts[i];
        uint32_t longest_recent = 0;
        for (uint32_t r = 0; r < kCondorRecentCount; ++r) {
          const uint32_t d = alt.state->recent[r];
          const uint32_t len = MeasureShortMatch(c_, p, d);
          if (len <= longest_recent) continue;
          longest_recent = len;
          TryMatch(p, alt, len, d, r, 0, 2);
        }
        if (longest_ >= set_.long_match) break;
        if (i == 0 || alt.cost < cheapest) {
          for (uint32_t k = 0; k < cand_count_; ++k) {
            const Candidate& cand = cands_[k];
            if (cand.length <= longest_recent) break;
            const uint32_t shorter_from = std::max(set_.min_len, LengthForDistance(cand.distance));
            TryMatch(p, alt, cand.length, cand.distance, kCondorRecentCount, cand.offset_price, shorter_from);
          }
        }
        if (alt.cost < cheapest) cheapest = alt.cost;
      }

      if (longest_ >= set_.long_match) {
        // A long match: the parse continues at its end.
        const uint32_t q = p + longest_;
        if (q >= e_) {
          e_ = q;
          break;
        }
        if (set_.two_states) {
          if (S0(q).cost == kStateUnreached) return false;
          StartLiteralStates(q);
        } else {
          anchor_ = q;
          anchor_lits_ = 0;
        }
        p = q;
        continue;
      }
      if (!set_.two_states) anchor_lits_ += Lit(p, S0(anchor_).recent[0], p == anchor_);
      ++p;
    }

    const bool last = IsLastWindow(e_, n_);
    if (!EndOfWindow(last, trailing)) return false;
    if (last) break;
    s_ = e_;
  }
  *token_count = count_;
  return true;
}

}  // namespace

bool CondorDynamicProgram(const CandidateContext& c, const MatchPair* candidates, uint32_t from,
                          const FalconDpSettings& settings, uint32_t min_distance, int32_t mode, CondorStats* stats,
                          const CondorDpBuffers& buffers, uint32_t* token_count, uint32_t* trailing) {
  // Distances below 8 have scaled offset codes only.
  assert(min_distance == 8 || stats->offset_scale >= 1);
  Program program(c, candidates, settings, min_distance, mode, stats, buffers);
  return program.Run(from, token_count, trailing);
}

}  // namespace tess
