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
bool Below(const PairEntry& x, const PairEntry& y) {
  if (x.gain != y.gain) return x.gain < y.gain;
  return x.a != y.a ? x.a > y.a : x.b > y.b;
}

PairEntry PricePair(const HistogramPool* pools, const uint32_t* costs, uint32_t a, uint32_t b, PoolCostFunction cost,
                    float overhead) {
  ByteHistogram sum;
  for (int i = 0; i < 256; i++) sum.count[i] = pools[a].hist.count[i] + pools[b].hist.count[i];
  const uint32_t total = pools[a].total + pools[b].total;
  const uint32_t merged = cost(sum.count, total);
  const float gain = ((float(costs[a]) + float(costs[b])) - float(merged)) * 0.125f + overhead;
  return {gain, merged, a, b, pools[a].total, pools[b].total};
}

}  // namespace

uint32_t IdealCostBits(const uint32_t* counts, uint32_t total) {
  if (total == 0) return 0;
  const uint32_t scale = 0x40000000u / total;
  uint64_t sum = 0;
  // Absent symbols add 0 x (the cost of count 0): no branch needed.
  for (int i = 0; i < 256; i++) sum += uint64_t(counts[i]) * CappedSymbolCostScaled(counts[i], scale);
  return uint32_t(sum >> 8);
}

bool MergePools(HistogramPool* pools, size_t* count, PoolCostFunction cost, float overhead, size_t limit) {
  const size_t n = *count;
  if (n < 2) return true;
  HeapArray<uint32_t> costs(n);
  HeapArray<PairEntry> heap = HeapArray<PairEntry>::Uninitialized(n * (n - 1) / 2);
  if (!costs || !heap) return false;
  for (size_t i = 0; i < n; i++) costs[i] = cost(pools[i].hist.count, pools[i].total);
  size_t size = 0;
  for (uint32_t a = 0; a < n; a++)
    for (uint32_t b = a + 1; b < n; b++) heap[size++] = PricePair(pools, costs.data(), a, b, cost, overhead);
  PairEntry* h = heap.data();
  std::make_heap(h, h + size, Below);

  size_t live = n;
  while (size) {
    std::pop_heap(h, h + size, Below);
    const PairEntry e = h[--size];
    HistogramPool& pa = pools[e.a];
    HistogramPool& pb = pools[e.b];
    if (pa.total == e.total_a && pb.total == e.total_b) {
      if (e.gain < 0.0f && live <= limit) break;
      for (int i = 0; i < 256; i++) pa.hist.count[i] += pb.hist.count[i];
      pa.total += pb.total;
      costs[e.a] = e.merged;
      pb = HistogramPool{};
      costs[e.b] = 0;
      live--;
    } else if (pa.total && pb.total) {
      h[size++] = PricePair(pools, costs.data(), e.a, e.b, cost, overhead);
      std::push_heap(h, h + size, Below);
    }
  }

  size_t kept = 0;
  for (size_t i = 0; i < n; i++)
    if (pools[i].total) pools[kept++] = pools[i];
  *count = kept;
  return true;
}

}  // namespace tess
