// The optimal parse's graph: one state per position of the slice holding
// the cheapest way found to reach it, and the walk back from a chosen end
// that turns the states into tokens.
#pragma once

#include <cassert>
#include <climits>
#include <cstdint>

namespace tess {

constexpr int32_t kUnreached = INT32_MAX;

// How a position was reached: `literals` literals, then a match of
// `match_len` bytes (0: none) at `distance`, which is the distance in force
// afterwards; `extra` (h * 256 + t, 0 when absent) is a short token behind
// the match: t literals and h bytes more at the same distance.
struct ParseState {
  int32_t cost;  // 1/32 bit; kUnreached when no way is known
  uint32_t literals;
  uint32_t match_len;
  uint32_t distance;
  uint32_t extra;
};
static_assert(sizeof(ParseState) == 20, "one state is 20 bytes");

inline bool Reached(const ParseState& s) { return s.cost != kUnreached; }

// Lowers states[pos] to the step when cost is strictly below its cost, and
// raises *furthest to pos (when furthest is given).
inline void Relax(ParseState* states, int32_t pos, int32_t cost, uint32_t literals, uint32_t match_len,
                  uint32_t distance, uint32_t extra, int32_t* furthest) {
  ParseState& s = states[pos];
  if (cost >= s.cost) return;
  s = ParseState{cost, literals, match_len, distance, extra};
  if (furthest && pos > *furthest) *furthest = pos;
}

// Relax(states, base + m, cost + prices[8 * m], literals, m, distance, 0,
// furthest) for m = lo, lo + 1, ..., hi - 1.
inline void RelaxLengths(ParseState* states, int32_t base, uint32_t lo, uint32_t hi, int32_t cost,
                         const int32_t* prices, uint32_t literals, uint32_t distance, int32_t* furthest) {
  for (uint32_t m = lo; m < hi; ++m)
    Relax(states, base + int32_t(m), cost + prices[8 * m], literals, m, distance, 0, furthest);
}

// One token of the re-encode: literals, then match_len bytes at distance
// (0: the distance in force).
struct OptimalToken {
  uint32_t literals;
  uint32_t match_len;
  uint32_t distance;
};

struct OptimalTokenArray {
  OptimalToken* entries = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  void Push(const OptimalToken& t) {
    assert(size < capacity && "arr->size < arr->capacity");
    entries[size++] = t;
  }
};

// Appends, in forward order, the tokens of the path that ends at `to` and
// starts at `from`, walking back through the states. A step's distance is
// written as 0 when it equals the distance in force before it. Returns
// false (and appends nothing) when the path does not start at `from`.
bool CollectTokens(const ParseState* states, int32_t from, int32_t to, OptimalTokenArray* arr);

}  // namespace tess
