/*
 * Finds a cheap token parse of a slice by a shortest-path search over positions, one window at a
 * time. Each position holds a state 0, reached by a match ending there, and with two_states a
 * state 1, a match followed by state1_lits literals; each state carries its cost, recent distances
 * and predecessor. Run walks p through the window, prices matches from a few predecessor
 * alternatives using their recent distances and the table candidates, and relaxes the states those
 * matches reach. At each window's end, Traceback turns the predecessor chain into tokens with
 * offsets coded the way the decoder reads them, and the prices are rebuilt from the updated stats.
 * The last window picks the cheapest state with the trailing literals priced.
 */
#include "codec/encode/falcon/falcon_dynamic_program.h"

#include <algorithm>
#include <cassert>

#include "codec/encode/falcon/falcon_window.h"

namespace tess {

// Level 5 gives 4 alternatives, long matches from 32 bytes, minimum length 4 and one state per
// position. Levels 8 and up give 8 alternatives, 256, 3 (or min_match_len if larger) and two
// states.
FalconDpSettings FalconDpSettingsFor(int32_t level, int32_t min_match_len) {
  FalconDpSettings s;
  s.alternatives = level < 6 ? 4 : 8;
  s.long_match = 1u << std::min(level, 8);
  s.min_len = uint32_t(std::max(min_match_len, level < 7 ? 4 : 3));
  s.two_states = level >= 8;
  return s;
}

namespace {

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
  const FalconParseState* state;
};

// At most 9 alternatives are gathered: up to 8 arrivals plus the anchor or state-1 entry.
constexpr uint32_t kMaxAlternatives = 10;

class Program {
 public:
  Program(const CandidateContext& c, const MatchPair* candidates, const FalconDpSettings& settings, int32_t mode,
          FalconStats* stats, const FalconDpBuffers& b)
      : c_(c), candidates_(candidates), set_(settings), mode_(mode), stats_(stats), b_(b), n_(c.n) {}

  bool Run(uint32_t from, uint32_t* token_count, uint32_t* trailing);

 private:
  FalconParseState& S0(uint32_t pos) { return b_.states[StateIndex(pos, 0)]; }
  FalconParseState& S1(uint32_t pos) { return b_.states[StateIndex(pos, 1)]; }
  // A literal's price depends on its delta reference, which is the state's front recent distance.
  int32_t Lit(uint32_t pos, uint32_t delta_ref) const { return LiteralPrice(prices_, c_.src + pos, delta_ref); }
  int32_t LitSum(uint32_t from, uint32_t to, uint32_t delta_ref) const {
    int32_t sum = 0;
    for (uint32_t j = from; j < to; ++j) sum += Lit(j, delta_ref);
    return sum;
  }

  void StartWindow();
  void GatherCandidates(uint32_t p);
  uint32_t GatherAlternatives(uint32_t p, Alternative* alts);
  void Relax(uint32_t q, int32_t cost, const FalconParseState& rec);
  void TryMatch(uint32_t p, const Alternative& alt, uint32_t len, uint32_t distance, uint32_t field,
                int32_t offset_price, uint32_t shorter_from);
  void CombinedStep(uint32_t p, const FalconParseState& rec, int32_t cost);
  bool EndOfWindow(bool last, uint32_t* trailing);
  bool Traceback(uint32_t end_index);

  const CandidateContext& c_;
  const MatchPair* candidates_;
  const FalconDpSettings set_;
  const int32_t mode_;
  FalconStats* stats_;
  const FalconDpBuffers& b_;
  const uint32_t n_;
  FalconPrices prices_;

  uint32_t s_ = 0;  // window start
  uint32_t e_ = 0;  // provisional window end
  // Single-state mode's anchor: the state from which a literal run to the current position is
  // cheapest so far.
  uint32_t anchor_ = 0;
  int32_t anchor_lits_ = 0;  // literal prices from the anchor to the position
  // One slot more than a table list holds, for the distance-8 candidate.
  Candidate cands_[kMatchPairsPerPosition + 1];
  uint32_t cand_count_ = 0;
  uint32_t longest_ = 0;  // longest match attempted at the position

  uint32_t count_ = 0;              // tokens in the slice list
  uint32_t recent_[3] = {8, 8, 8};  // as the decoder keeps them after the listed tokens
};

// In two-state mode each window starts from S0(s) alone: S1(s) and S0(s + 1) are reset, and S1(s +
// 1) is seeded as S0(s) plus one literal.
void Program::StartWindow() {
  if (!set_.two_states) return;
  S1(s_) = FalconParseState{};
  S0(s_ + 1) = FalconParseState{};
  FalconParseState& one = S1(s_ + 1);
  one = S0(s_);
  one.cost += Lit(s_, one.recent[0]);
  b_.state1_lits[s_ + 1] = 1;
}

void Program::GatherCandidates(uint32_t p) {
  cand_count_ = 0;
  const uint32_t room = n_ - 8 - p;
  const MatchPair* list = candidates_ + size_t(p) * kMatchPairsPerPosition;
  for (int k = 0; k < kMatchPairsPerPosition; ++k) {
    // A pair below min_len ends the list; so does an empty pair, since min_len is at least 3.
    if (list[k].length < set_.min_len) break;
    uint32_t len = std::min(list[k].length, room);
    uint32_t d = list[k].distance;
    if (d >= c_.max_distance) continue;
    if (d < 8) {
      d = MoveToEight(d);
      if (!InWindow(c_, p, d)) continue;
      len = MeasureMovedMatch(c_, p, d);
    } else if (!InWindow(c_, p, d)) {
      continue;
    }
    if (len < set_.min_len) continue;
    // Far distances need longer matches: distance 0x200000 needs 6 bytes, and 0x400000 needs 8.
    if ((d > 0xFFFFF && len < 5) || (d > 0x1FFFFF && len < 6) || (d > 0x3FFFFF && len < 8)) continue;
    cands_[cand_count_++] = {len, d, 0};
  }
  // Distance 8 is added as well, measured like a moved distance.
  if (8 < c_.max_distance && InWindow(c_, p, 8)) {
    const uint32_t len = MeasureMovedMatch(c_, p, 8);
    if (len >= set_.min_len) cands_[cand_count_++] = {len, 8, 0};
  }
  // Offsets are priced once per position and shared by every alternative.
  for (uint32_t i = 0; i < cand_count_; ++i) cands_[i].offset_price = OffsetPrice(prices_, cands_[i].distance);
}

// Single-state: arrivals with 0 to a - 1 literals, then one entry with more: the anchor's run when
// the anchor is more than a positions back, else the arrival a positions back. Two-state: the
// arrival at p, state 1 at p with its literals, then arrivals with 1 to a - 1 literals.
uint32_t Program::GatherAlternatives(uint32_t p, Alternative* alts) {
  uint32_t count = 0;
  auto arrival = [&](uint32_t k) {
    // State 0 at p - k with k literals; false ends the list.
    if (p < s_ + k) return false;
    const uint32_t x = p - k;
    const FalconParseState& st = S0(x);
    if (st.cost == kStateUnreached) return true;
    // State cost, plus the literal prices from x to p at the state's delta reference, plus the run
    // price of k literals; k = 0 is the state itself.
    const int32_t cost = st.cost + LitSum(x, p, st.recent[0]) + LiteralRunPrice(prices_, k);
    alts[count++] = {StateIndex(x, 0), cost, k, &st};
    return true;
  };
  if (!set_.two_states) {
    for (uint32_t k = 0; k < set_.alternatives; ++k)
      if (!arrival(k)) return count;
    const uint32_t a = set_.alternatives;
    if (p - anchor_ > a) {
      const FalconParseState& st = S0(anchor_);
      const uint32_t k = p - anchor_;
      const int32_t cost = st.cost + anchor_lits_ + LiteralRunPrice(prices_, k);
      alts[count++] = {StateIndex(anchor_, 0), cost, k, &st};
    } else {
      arrival(a);
    }
    return count;
  }
  arrival(0);
  const FalconParseState& one = S1(p);
  if (one.cost != kStateUnreached) {
    const uint32_t lits = b_.state1_lits[p];
    // A state 1 whose literals begin before the window start ends the list, so the remaining
    // arrivals are skipped too.
    if (p - lits < s_) return count;
    alts[count++] = {StateIndex(p, 1), one.cost + LiteralRunPrice(prices_, lits), lits, &one};
  }
  for (uint32_t k = 1; k < set_.alternatives; ++k)
    if (!arrival(k)) return count;
  return count;
}

void Program::Relax(uint32_t q, int32_t cost, const FalconParseState& rec) {
  FalconParseState& t = S0(q);
  // Ties keep the old record; an improved state also pushes the provisional window end out to the
  // farthest position reached.
  if (cost >= t.cost) return;
  t = rec;
  t.cost = cost;
  if (q > e_) e_ = q;
  if (!set_.two_states) return;
  // The same match followed by one literal.
  const int32_t c1 = cost + Lit(q, rec.recent[0]);
  FalconParseState& one = S1(q + 1);
  if (c1 < one.cost) {
    one = rec;
    one.cost = c1;
    b_.state1_lits[q + 1] = 1;
  }
}

// The combined step: after a full-length match, a recent-offset-0 match
// one or two literals later.
void Program::CombinedStep(uint32_t p, const FalconParseState& rec, int32_t cost) {
  const uint32_t end = p + rec.match_len;
  // Tried only when the follow-up ends well before n - 16: end + 4 must stay below it.
  if (end + 4 >= n_ - 16) return;
  const uint32_t d = rec.recent[0];
  int32_t lits = 0;
  // Takes the first of 1 or 2 literals after which the front distance repeats 2 or more bytes. A
  // match ending at 100 with a 3-byte repeat at 101 relaxes position 104 with combined = 0x301.
  for (uint32_t k = 1; k <= 2; ++k) {
    lits += Lit(end + k - 1, d);
    const uint32_t h = MeasureShortMatch(c_, end + k, d);
    if (h < 2) continue;
    FalconParseState next = rec;
    next.combined = (h << 8) | k;
    Relax(end + k + h, cost + lits + MatchPrice(prices_, h, k, 0), next);
    return;
  }
}

// Relaxes the match of len bytes at p after `alt` (field 0..2 a recent
// offset, 3 the new distance), the lengths shorter_from .. len - 1 when
// shorter_from is below len and len below G, then the combined step.
void Program::TryMatch(uint32_t p, const Alternative& alt, uint32_t len, uint32_t distance, uint32_t field,
                       int32_t offset_price, uint32_t shorter_from) {
  // The recent list after the match: a recent hit moves that distance to the front, and a new
  // distance pushes the others back and drops the last.
  const uint32_t* r = alt.state->recent;
  FalconParseState rec;
  rec.cost = 0;
  switch (field) {
    case 0: rec.recent[0] = r[0], rec.recent[1] = r[1], rec.recent[2] = r[2]; break;
    case 1: rec.recent[0] = r[1], rec.recent[1] = r[0], rec.recent[2] = r[2]; break;
    case 2: rec.recent[0] = r[2], rec.recent[1] = r[0], rec.recent[2] = r[1]; break;
    default: rec.recent[0] = distance, rec.recent[1] = r[0], rec.recent[2] = r[1]; break;
  }
  rec.lit_count = alt.lits;
  rec.combined = 0;
  rec.pred = alt.index;
  rec.match_len = len;
  // alt.cost, plus the offset price (0 for recent fields), plus the match price of len after
  // alt.lits literals in this field.
  const int32_t full = alt.cost + offset_price + MatchPrice(prices_, len, alt.lits, field);
  Relax(p + len, full, rec);
  if (len > longest_) longest_ = len;
  // Shorter lengths are relaxed only for matches below long_match; recent matches start from 2
  // bytes, and new distances from min_len.
  if (shorter_from < len && len < set_.long_match) {
    for (uint32_t l = shorter_from; l < len; ++l) {
      rec.match_len = l;
      Relax(p + l, alt.cost + offset_price + MatchPrice(prices_, l, alt.lits, field), rec);
    }
    rec.match_len = len;
  }
  // The combined step follows only the full-length match.
  CombinedStep(p, rec, full);
}

// Walks predecessors from end_index back to the window start, appending tokens in reverse. An
// unreached state, a position before the window start, a broken link or a full list returns false
// before count_ and recent_ change.
bool Program::Traceback(uint32_t end_index) {
  FalconToken* const list = b_.tokens + count_;
  // A window adds at most kWindowTokenCapacity tokens and never goes past the list's capacity.
  const uint32_t room = std::min(b_.token_capacity - count_, kWindowTokenCapacity);
  uint32_t got = 0;
  uint32_t index = end_index;
  for (;;) {
    const uint32_t x = StatePos(index);
    const bool one = StateKind(index) == 1;
    const FalconParseState& rec = b_.states[index];
    if (rec.cost == kStateUnreached) return false;
    // A state 1's match ends state1_lits literals before its position.
    uint32_t m = one ? x - b_.state1_lits[x] : x;
    if (m == s_) break;
    if (m < s_) return false;
    const uint32_t d = rec.recent[0];
    // A combined record stands for two tokens. The recent-0 match of h bytes after k literals
    // comes after the main match, so it is appended first.
    if (rec.combined) {
      const uint32_t h = rec.combined >> 8, k = rec.combined & 0xFF;
      if (got == room || h + k > m - s_) return false;
      list[got++] = {0, k, h, int32_t(d)};
      m -= h + k;
    }
    if (got == room) return false;
    list[got++] = {0, rec.lit_count, rec.match_len, int32_t(d)};
    const uint32_t match_start = m - rec.match_len;
    const uint32_t lit_start = match_start - rec.lit_count;
    // The lengths must fit inside the window. The predecessor must sit at the literal start (kind
    // 0), or at the match start with its own match ending at the literal start (kind 1).
    if (rec.match_len > m || rec.lit_count > match_start || lit_start < s_) return false;
    const uint32_t py = StatePos(rec.pred);
    if (StateKind(rec.pred) == 0 ? py != lit_start : py != match_start || py - b_.state1_lits[py] != lit_start)
      return false;
    index = rec.pred;
  }
  std::reverse(list, list + got);
  // The decoder moves a distance found among its recent offsets to the
  // front (first equal index) and pushes any other in front: the offsets
  // are written the way it will read them.
  for (uint32_t i = 0; i < got; ++i) {
    FalconToken& t = list[i];
    const uint32_t d = uint32_t(t.offset);
    t.delta_ref = recent_[0];
    if (d == recent_[0]) {
      t.offset = 0;
    } else if (d == recent_[1]) {
      t.offset = -1;
      std::swap(recent_[0], recent_[1]);
    } else if (d == recent_[2]) {
      t.offset = -2;
      recent_[2] = recent_[1];
      recent_[1] = recent_[0];
      recent_[0] = d;
    } else {
      recent_[2] = recent_[1];
      recent_[1] = recent_[0];
      recent_[0] = d;
    }
  }
  count_ += got;
  return true;
}

bool Program::EndOfWindow(bool last, uint32_t* trailing) {
  // A middle window ends at e_'s state 0; its tokens are added to the stats, and the prices are
  // rebuilt so the next window is priced with them.
  if (!last) {
    const uint32_t first = count_;
    if (!Traceback(StateIndex(e_, 0))) return false;
    CountFalconTokens(stats_, c_.src, s_, b_.tokens + first, count_ - first);
    BuildFalconPrices(*stats_, mode_, &prices_);
    return true;
  }
  // The slice's last window: the cheapest state with the trailing literals
  // priced, no run price; the first minimum. The states are visited from the
  // slice end backwards so that the literal prices of each delta reference
  // are summed once.
  const uint32_t around = set_.two_states ? e_ : anchor_;
  // Only states from 8 before the anchor (one state) or before the window end (two states), and
  // never before the window start, up to the slice end are weighed.
  const uint32_t lo = std::max(around >= 8 ? around - 8 : 0, s_);
  struct Suffix {
    uint32_t delta_ref;
    uint32_t from;
    int64_t sum;  // literal prices from `from` to the slice end
  };
  // Each delta reference's suffix sum grows backwards with x, so its literals are priced once;
  // once 64 references are held, the others are summed from the slice end each time.
  constexpr int kSuffixes = 64;  // delta references remembered; others summed afresh
  Suffix suffixes[kSuffixes];
  int suffix_count = 0;
  int64_t best = INT64_MAX;
  uint32_t best_index = 0, best_end = 0;
  for (uint32_t x = n_; x-- > lo;) {
    for (uint32_t kind = set_.two_states ? 2u : 1u; kind-- > 0;) {
      const FalconParseState& st = b_.states[StateIndex(x, kind)];
      if (st.cost == kStateUnreached) continue;
      const uint32_t end = kind ? x - b_.state1_lits[x] : x;
      if (end < s_) continue;
      const uint32_t ref = st.recent[0];
      Suffix fresh{ref, n_, 0};
      Suffix* it =
          std::find_if(suffixes, suffixes + suffix_count, [ref](const Suffix& f) { return f.delta_ref == ref; });
      if (it == suffixes + suffix_count) it = suffix_count < kSuffixes ? &(suffixes[suffix_count++] = fresh) : &fresh;
      it->sum += LitSum(x, it->from, ref);
      it->from = x;
      // Visited backwards: an equal total further on loses to this one.
      const int64_t total = int64_t(st.cost) + it->sum;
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
  FalconParseState* const states = b_.states;
  // All 2 (n + 2) states are reset to the default, unreached record; only S0(from) is then
  // reached, at cost 0.
  std::fill(states, states + 2 * size_t(n_ + 2), FalconParseState{});
  BuildFalconPrices(*stats_, mode_, &prices_);
  s_ = from;
  S0(s_).cost = 0;
  Alternative alts[kMaxAlternatives];

  // One pass per window: OpenWindow sets the provisional end and the limit, the window ends where
  // the parse settles, and the next window starts there.
  for (;;) {
    const FalconWindow w = OpenWindow(s_, n_);
    e_ = w.end;
    anchor_ = s_;
    anchor_lits_ = 0;
    StartWindow();
    uint32_t p = s_;
    for (;;) {
      // A state relaxed past the window's limit ends the window; so does nearing the slice end,
      // where the window ends at p.
      if (e_ > w.limit) break;
      if (p >= n_ - 16) {
        e_ = p;
        break;
      }
      if (set_.two_states) {
        if (p >= e_) {
          // Stop at the end of the cheapest state's last match when that
          // lies at or past e.
          const FalconParseState& zero = S0(p);
          const FalconParseState& one = S1(p);
          int64_t c0 = zero.cost, c1 = INT64_MAX;
          if (one.cost != kStateUnreached) c1 = int64_t(one.cost) + LiteralRunPrice(prices_, b_.state1_lits[p]);
          if (zero.cost != kStateUnreached || c1 != INT64_MAX) {
            // Ties go to state 0.
            const uint32_t end = zero.cost != kStateUnreached && c0 <= c1 ? p : p - b_.state1_lits[p];
            if (end >= e_) {
              e_ = end;
              break;
            }
          }
        }
        const FalconParseState& one = S1(p);
        // State 1 carries on by one more literal, priced at its delta reference.
        if (one.cost != kStateUnreached) {
          const int32_t c = one.cost + Lit(p, one.recent[0]);
          FalconParseState& next = S1(p + 1);
          if (c < next.cost) {
            next = one;
            next.cost = c;
            b_.state1_lits[p + 1] = b_.state1_lits[p] + 1;
          }
        }
      } else if (p > anchor_) {
        // Single-state: a match arriving at p that beats the anchor's state plus its literal run
        // makes p the new anchor; an anchor at or past e_ ends the window.
        const FalconParseState& arrival = S0(p);
        if (arrival.cost != kStateUnreached &&
            int64_t(arrival.cost) < int64_t(S0(anchor_).cost) + anchor_lits_ + LiteralRunPrice(prices_, p - anchor_)) {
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
        // A recent distance is tried only when it is longer than the last one tried, with shorter
        // lengths down to 2.
        for (uint32_t r = 0; r < 3; ++r) {
          const uint32_t d = alt.state->recent[r];
          const uint32_t len = MeasureShortMatch(c_, p, d);
          if (len <= longest_recent) continue;
          longest_recent = len;
          TryMatch(p, alt, len, d, r, 0, 2);
        }
        // Once any match reaches long_match, the remaining alternatives are skipped.
        if (longest_ >= set_.long_match) break;
        // New distances are tried for the first alternative and for any alternative cheaper than
        // all before it, stopping at a candidate no longer than the longest recent match.
        if (i == 0 || alt.cost < cheapest) {
          for (uint32_t k = 0; k < cand_count_; ++k) {
            const Candidate& cand = cands_[k];
            if (cand.length <= longest_recent) break;
            TryMatch(p, alt, cand.length, cand.distance, 3, cand.offset_price, set_.min_len);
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
        // S1(q + 1) is seeded from S0(q); an unreached S0(q) fails the parse.
        if (set_.two_states) {
          FalconParseState& one = S1(q + 1);
          if (S0(q).cost == kStateUnreached) return false;
          one = S0(q);
          one.cost += Lit(q, one.recent[0]);
          b_.state1_lits[q + 1] = 1;
        } else {
          anchor_ = q;
          anchor_lits_ = 0;
        }
        p = q;
        continue;
      }
      // Keeps the literal price from the anchor to p + 1 up to date at the anchor's delta
      // reference.
      if (!set_.two_states) anchor_lits_ += Lit(p, S0(anchor_).recent[0]);
      ++p;
    }

    const bool last = IsLastWindow(e_, n_);
    if (!EndOfWindow(last, trailing)) return false;
    if (last) break;
    // The next window starts where this one ended.
    s_ = e_;
  }
  *token_count = count_;
  return true;
}

}  // namespace

bool FalconDynamicProgram(const CandidateContext& c, const MatchPair* candidates, uint32_t from,
                          const FalconDpSettings& settings, int32_t mode, FalconStats* stats,
                          const FalconDpBuffers& buffers, uint32_t* token_count, uint32_t* trailing) {
  Program program(c, candidates, settings, mode, stats, buffers);
  return program.Run(from, token_count, trailing);
}

}  // namespace tess
