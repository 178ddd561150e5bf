// The optimal parse's graph: one state per position of the slice holding
// the cheapest way found to reach it, and the walk back from a chosen end
// that turns the states into tokens.
#pragma once

#include <cassert>
#include <climits>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The states of the Kestrel parse with their costs mirrored in a dense
// array (cost[q] == states[q].cost for every position written through it),
// so that the costs of up to 16 neighbouring positions are compared at once.
struct CostedStates {
  ParseState* states = nullptr;
  int32_t* cost = nullptr;

  void Set(int32_t pos, const ParseState& s) {
    states[pos] = s;
    cost[pos] = s.cost;
  }

  void Unreach(int32_t pos) {
    states[pos].cost = kUnreached;
    cost[pos] = kUnreached;
  }

  // As Relax above.
  void Relax(int32_t pos, int32_t c, uint32_t literals, uint32_t match_len, uint32_t distance, uint32_t extra,
             int32_t* furthest) {
    if (c >= cost[pos]) return;
    Set(pos, ParseState{c, literals, match_len, distance, extra});
    if (furthest && pos > *furthest) *furthest = pos;
  }

  // Relax(base + m, c + row[m], literals, m, distance, 0, furthest) for
  // m = lo .. hi - 1, where 1 <= lo and hi <= 16. The targets are distinct,
  // so their order does not matter. row holds 16 prices; cost[base] to
  // cost[base + 15] must be readable (lanes outside lo .. hi - 1 are
  // ignored whatever they hold).
  void RelaxRow(int32_t base, uint32_t lo, uint32_t hi, int32_t c, const int32_t* row, uint32_t literals,
                uint32_t distance, int32_t* furthest) {
    assert(lo >= 1 && hi <= 16);
    if (lo >= hi) return;
    uint32_t lower = 0;  // bit m: lane m is below the state's cost
#if defined(__SSE2__)
    const __m128i cv = _mm_set1_epi32(c);
    auto lanes = [&](int v) {
      const __m128i price = _mm_add_epi32(cv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * v)));
      const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cost + base + 4 * v));
      return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(price, old)))) << (4 * v);
    };
    // Most rows are short: the upper eight lanes only when they are used.
    lower = lanes(0) | lanes(1);
    if (hi > 8) lower |= lanes(2) | lanes(3);
#else
    for (uint32_t m = lo; m < hi; ++m) lower |= uint32_t(c + row[m] < cost[base + int32_t(m)]) << m;
#endif
    lower &= ((1u << hi) - 1) & ~((1u << lo) - 1);
    if (lower == 0) return;
    const int32_t top = base + 31 - __builtin_clz(lower);
    if (furthest && top > *furthest) *furthest = top;
    do {
      const uint32_t m = uint32_t(__builtin_ctz(lower));
      Set(base + int32_t(m), ParseState{c + row[m], literals, m, distance, 0});
      lower &= lower - 1;
    } while (lower != 0);
  }
};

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
