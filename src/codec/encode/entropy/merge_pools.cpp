/*
 * Greedily merges histogram pools. Each pool is priced alone, then every pair is priced as one
 * merged histogram, and the pairs go into a max-heap by gain. Popped entries whose pools changed
 * since pricing are re-priced and pushed back. Current entries fold pool b into pool a and empty
 * b. A final pass packs the non-empty pools down in order.
 */
#include "codec/encode/entropy/merge_pools.h"

#include <algorithm>

#include "codec/common/heap_array.h"
#include "codec/encode/entropy/array_cost.h"

namespace tess {
namespace {

struct PairEntry {
  float gain;
  uint32_t merged;
  uint32_t a, b;
  uint32_t total_a, total_b;
};

// Heap order: the larger gain on top, then the smaller (a, b).
// A function object, so that the heap functions inline it.
struct Below {
  bool operator()(const PairEntry& x, const PairEntry& y) const {
    if (x.gain != y.gain) return x.gain < y.gain;
    // Equal gains: the smaller a, then the smaller b, sorts higher, so it comes off the heap
    // first.
    return x.a != y.a ? x.a > y.a : x.b > y.b;
  }
};

// The ideal size in bits, each symbol capped at 11 bits, over the values of
// `present`, with count(x) the count of x.
template <class Count>
uint32_t IdealBitsOf(const ValueSet& present, uint32_t total, Count count) {
  if (total == 0) return 0;
  const uint32_t scale = 0x40000000u / total;
  uint64_t sum = 0;
  for (int w = 0; w < 4; w++) {
    for (uint64_t m = present.bits[w]; m; m &= m - 1) {
      const uint32_t c = count(w * 64 + std::countr_zero(m));
      sum += uint64_t(c) * CappedSymbolCostScaled(c, scale);
    }
  }
  // The sum is in 1/256 bit, so shifting right by 8 gives whole bits.
  return uint32_t(sum >> 8);
}

template <class Count>
uint32_t PriceOf(PoolCost kind, const ValueSet& present, uint32_t total, Count count) {
  return kind == PoolCost::kIdealBits ? IdealBitsOf(present, total, count)
                                      : EstimateArrayBitsOver(present, 256, total, count);
}

PairEntry PricePair(const HistogramPool* pools, const ValueSet* present, const uint32_t* costs, uint32_t a, uint32_t b,
                    PoolCost kind, float overhead) {
  const uint32_t* ca = pools[a].hist.count;
  const uint32_t* cb = pools[b].hist.count;
  ValueSet both;
  for (int w = 0; w < 4; w++) both.bits[w] = present[a].bits[w] | present[b].bits[w];
  const uint32_t total = pools[a].total + pools[b].total;
  const uint32_t merged = PriceOf(kind, both, total, [&](int32_t x) { return ca[x] + cb[x]; });
  // Saved bits become bytes (x0.125) plus the saved code overhead. For example, costs 800 and 900
  // with merged 1600 gives 12.5 + overhead.
  const float gain = ((float(costs[a]) + float(costs[b])) - float(merged)) * 0.125f + overhead;
  return {gain, merged, a, b, pools[a].total, pools[b].total};
}

}  // namespace

bool MergePools(HistogramPool* pools, size_t* count, PoolCost cost, float overhead, size_t limit) {
  const size_t n = *count;
  if (n < 2) return true;
  HeapArray<uint32_t> costs(n);
  HeapArray<ValueSet> present = HeapArray<ValueSet>::Uninitialized(n);
  // One slot per pair, n(n-1)/2. Each pop is followed by at most one push, so the heap never
  // outgrows this.
  HeapArray<PairEntry> heap = HeapArray<PairEntry>::Uninitialized(n * (n - 1) / 2);
  if (!costs || !present || !heap) return false;
  for (size_t i = 0; i < n; i++) {
    present[i] = PresentValues(pools[i].hist.count, 256);
    const uint32_t* c = pools[i].hist.count;
    costs[i] = PriceOf(cost, present[i], pools[i].total, [&](int32_t x) { return c[x]; });
  }
  size_t size = 0;
  for (uint32_t a = 0; a < n; a++)
    for (uint32_t b = a + 1; b < n; b++)
      heap[size++] = PricePair(pools, present.data(), costs.data(), a, b, cost, overhead);
  PairEntry* h = heap.data();
  std::make_heap(h, h + size, Below{});

  size_t live = n;
  while (size) {
    std::pop_heap(h, h + size, Below{});
    const PairEntry e = h[--size];
    HistogramPool& pa = pools[e.a];
    HistogramPool& pb = pools[e.b];
    // An entry is current only while both totals still match those recorded when it was priced.
    if (pa.total == e.total_a && pb.total == e.total_b) {
      // A negative gain still merges while more than `limit` pools remain.
      if (e.gain < 0.0f && live <= limit) break;
      for (int i = 0; i < 256; i++) pa.hist.count[i] += pb.hist.count[i];
      pa.total += pb.total;
      for (int w = 0; w < 4; w++) present[e.a].bits[w] |= present[e.b].bits[w];
      costs[e.a] = e.merged;
      // A zero total marks the pool dead, both for the staleness checks and for the final
      // compaction.
      pb = HistogramPool{};
      present[e.b] = ValueSet{};
      costs[e.b] = 0;
      live--;
    } else if (pa.total && pb.total) {
      h[size++] = PricePair(pools, present.data(), costs.data(), e.a, e.b, cost, overhead);
      std::push_heap(h, h + size, Below{});
    }
  }

  size_t kept = 0;
  for (size_t i = 0; i < n; i++)
    if (pools[i].total) pools[kept++] = pools[i];
  *count = kept;
  return true;
}

}  // namespace tess
