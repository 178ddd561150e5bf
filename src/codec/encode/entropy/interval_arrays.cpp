// The interval encoder.
//
// Every output array is cut into intervals, and the intervals that share
// statistics are coded together: each pool of intervals becomes one source
// array, and the outputs are rebuilt from a list of (source, length)
// intervals.
//
// Pools. Samples of about W / 100 bytes (at least 64) are taken at random
// spacing; each sample's 256-byte window slides toward the bytes its
// histogram already favours. Starting from a flat pool, the sample that the
// existing pools price worst (by more than one bit over its own ideal cost)
// becomes a new pool, until every sample is priced well enough or there are
// twice the allowed number of pools. The remaining samples join the pool
// that prices them best, and the pools are merged down to the limit.
//
// Assignment. A dynamic program over each array's bytes picks a pool per
// byte: staying in a pool costs the byte's price in it, switching costs a
// penalty (the price of an interval's index and length, and its decode
// time). Costs are kept relative to the previous byte's minimum, so that
// they stay small. Two passes refine the pools from the bytes assigned to
// them (merging those that are not worth a code of their own) and re-derive
// the penalty from the interval count; the third pass gives the intervals.
//
// Output. Pools are renumbered by use, most used first. The source arrays,
// a control word, the interval indexes (pool + 1, 0 after each output) and
// length widths, either as two arrays or combined (width x 16 + index, when
// both fit in four bits), then the interval lengths' low bits in two bit
// streams, alternately forward from the start of the region and backward
// from its end.
#include "codec/encode/entropy/interval_arrays.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/common/heap_array.h"
#include "codec/common/mem.h"
#include "codec/common/msb_bit_writer.h"
#include "codec/encode/entropy/array_cost.h"
#include "codec/encode/entropy/array_split.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/merge_pools.h"
#include "codec/encode/entropy/time_models.h"

namespace tess {
namespace {

constexpr int64_t kMinTotal = 96;
constexpr int32_t kMinLongest = 32;
constexpr int32_t kMinSample = 16;
constexpr int32_t kMaxWindow = 256;
constexpr uint32_t kSampleSeed = 0xF309CC5Eu;
// A new pool must save more than one bit (in 1/256 bit) on its sample.
constexpr int64_t kMinExcess = 256;
// The price of a byte in the flat table and the bar a pool must beat.
constexpr uint32_t kFlatCost = 2035;
constexpr uint32_t kMaxPools = 64;
constexpr uint32_t kMaxSources = 63;
constexpr int32_t kMinPenalty = 3584;
// The cost of a padding lane: above every table entry.
constexpr int32_t kPaddingCost = 3584;
// The largest switch penalty: with costs of at most 3584 per byte on top,
// 16-bit lanes never wrap.
constexpr float kMaxPenalty = 29183.0f;
constexpr int32_t kMaxLengthWidth = 16;
constexpr uint32_t kMaxRegion = 0x3FFF;
constexpr int64_t kMaxIndexBytes = 0xC000;

uint32_t FloorLog2(uint32_t v) { return v ? 31 - std::countl_zero(v) : 0; }

// `v` clamped to the penalty range in float, then truncated.
int32_t PenaltyTerm(float v) {
  if (!(v < kMaxPenalty)) return int32_t(kMaxPenalty);
  if (v < -kMaxPenalty) return -int32_t(kMaxPenalty);
  return int32_t(v);
}
int32_t CapPenalty(int32_t p) { return std::min(p, int32_t(kMaxPenalty)); }

// A window of at most 256 bytes holds a fraction of the 256 values: its
// prices run over the values present only.
struct Sample {
  ByteHistogram hist;
  uint32_t total;
  uint32_t num_values;
  int64_t own_cost;
  int64_t best_excess;
  uint32_t best_pool;
  uint8_t values[256];
};

struct PoolTable {
  uint16_t cost[256];
};

void FillTable(const HistogramPool& pool, PoolTable* t) {
  const uint32_t scale = 0x40000000u / pool.total;
  for (int x = 0; x < 256; x++) t->cost[x] = uint16_t(CappedSymbolCostScaled(pool.hist.count[x], scale));
}

int64_t Price(const ByteHistogram& h, const PoolTable& t) {
  int64_t sum = 0;
  for (int x = 0; x < 256; x++) sum += int64_t(h.count[x]) * t.cost[x];
  return sum;
}

int64_t Price(const Sample& sm, const PoolTable& t) {
  int64_t sum = 0;
  for (uint32_t k = 0; k < sm.num_values; k++) sum += int64_t(sm.hist.count[sm.values[k]]) * t.cost[sm.values[k]];
  return sum;
}

struct Interval {
  int32_t len;
  uint32_t pool;
};

class IntervalEncoder {
 public:
  IntervalEncoder(const uint8_t* const* arrays, const int32_t* lengths, int32_t array_count, float speed_tradeoff,
                  int32_t level)
      : arrays_(arrays),
        lengths_(lengths),
        array_count_(array_count),
        speed_tradeoff_(speed_tradeoff),
        max_pools_(uint32_t(MaxSplitParts(level))) {}

  bool Init(int64_t total) {
    total_ = total;
    int32_t longest = 0;
    for (int32_t i = 0; i < array_count_; i++) longest = std::max(longest, lengths_[i]);
    pools_ = HeapArray<HistogramPool>(2 * size_t(max_pools_) + 2);
    tables_ = HeapArray<PoolTable>::Uninitialized(2 * size_t(max_pools_) + 2);
    best_ = HeapArray<uint8_t>::Uninitialized(size_t(longest));
    marks_ = HeapArray<uint64_t>::Uninitialized(size_t(longest));
    penalty_ = CapPenalty(PenaltyTerm(speed_tradeoff_ * 55.0f * 8.0f * 256.0f) + 4096);
    return pools_ && tables_ && best_ && marks_;
  }

  bool SeedPools();
  // One assignment pass; returns false when it leaves a single pool.
  bool AssignPass(int pass);
  int32_t Output(uint8_t* dst, uint8_t* dst_end, uint32_t entropy_flags, int32_t level, float* cost);

 private:
  void BuildTables();
  // The dynamic program over one array; fills best_ and marks_.
  void ChoosePools(const uint8_t* a, int32_t n);
  template <class Visit>
  void TraceIntervals(int32_t n, Visit visit);

  const uint8_t* const* arrays_;
  const int32_t* lengths_;
  int32_t array_count_;
  float speed_tradeoff_;
  uint32_t max_pools_;
  int64_t total_ = 0;
  HeapArray<HistogramPool> pools_;
  HeapArray<PoolTable> tables_;
  size_t num_pools_ = 0;
  HeapArray<uint8_t> best_;
  HeapArray<uint64_t> marks_;
  int32_t penalty_ = 0;
  int64_t intervals_ = 0;
  HeapArray<Interval> kept_;
  int64_t num_kept_ = 0;
};

bool IntervalEncoder::SeedPools() {
  const int64_t chunk = std::max<int64_t>(total_ / 100, 64);
  int64_t sample_capacity = 0;
  for (int32_t i = 0; i < array_count_; i++) sample_capacity += lengths_[i] / kMinSample + 1;
  HeapArray<Sample> samples = HeapArray<Sample>::Uninitialized(size_t(sample_capacity));
  if (!samples) return false;
  size_t num_samples = 0;

  // Samples: one generator for the whole call.
  uint32_t s = kSampleSeed;
  for (int32_t i = 0; i < array_count_; i++) {
    const uint8_t* a = arrays_[i];
    const int64_t len = lengths_[i];
    if (len < kMinSample) continue;
    int64_t pos = 0;
    for (;;) {
      const int64_t draw = int64_t((uint64_t(s) * uint64_t(chunk)) >> 32) + chunk / 2;
      s = s * 69069u + 12345u;
      const int64_t capped = std::min(draw, len - pos);
      if (capped < kMinSample) break;
      const int64_t window = std::min<int64_t>(capped, kMaxWindow);
      Sample& sm = samples[num_samples++];
      // A window is short: one count table, no interleaving.
      uint32_t* h = sm.hist.count;
      std::memset(h, 0, sizeof(sm.hist.count));
      for (int64_t k = 0; k < window; k++) h[a[pos + k]]++;
      // Slide toward the side whose entering byte the window favours more.
      int64_t ws = pos;
      const int64_t left = ws == 0 ? -1 : int64_t(h[a[ws - 1]]) - int64_t(h[a[ws + window - 1]]);
      const int64_t right = ws + window == len ? -1 : int64_t(h[a[ws + window]]) - int64_t(h[a[ws]]);
      if (left > right) {
        while (ws > 0 && h[a[ws - 1]] > h[a[ws + window - 1]]) {
          h[a[ws - 1]]++;
          h[a[ws + window - 1]]--;
          ws--;
        }
      } else {
        while (ws + window < len && h[a[ws + window]] >= h[a[ws]]) {
          h[a[ws + window]]++;
          h[a[ws]]--;
          ws++;
        }
      }
      sm.total = uint32_t(window);
      sm.own_cost = 0;
      sm.num_values = 0;
      const uint32_t scale = 0x40000000u / sm.total;
      for (int x = 0; x < 256; x++) {
        if (h[x]) {
          sm.own_cost += int64_t(h[x]) * CappedSymbolCostScaled(h[x], scale);
          sm.values[sm.num_values++] = uint8_t(x);
        }
      }
      pos = std::max(ws, pos) + draw;
    }
  }

  // The flat pool first, then the worst-priced sample while it gains.
  HistogramPool& flat = pools_[0];
  std::fill(flat.hist.count, flat.hist.count + 256, 10u);
  flat.total = 2560;
  num_pools_ = 1;
  FillTable(flat, &tables_[0]);
  for (size_t j = 0; j < num_samples; j++) {
    samples[j].best_excess = Price(samples[j], tables_[0]) - samples[j].own_cost;
    samples[j].best_pool = 0;
  }
  while (num_samples > 0 && num_pools_ < 2 * size_t(max_pools_)) {
    size_t worst = 0;
    for (size_t j = 1; j < num_samples; j++)
      if (samples[j].best_excess > samples[worst].best_excess) worst = j;
    if (samples[worst].best_excess <= kMinExcess) break;
    const uint32_t p = uint32_t(num_pools_++);
    pools_[p].hist = samples[worst].hist;
    pools_[p].total = samples[worst].total;
    samples[worst] = samples[--num_samples];
    FillTable(pools_[p], &tables_[p]);
    for (size_t j = 0; j < num_samples; j++) {
      const int64_t excess = Price(samples[j], tables_[p]) - samples[j].own_cost;
      if (excess < samples[j].best_excess) {
        samples[j].best_excess = excess;
        samples[j].best_pool = p;
      }
    }
  }
  for (size_t j = 0; j < num_samples; j++) {
    const Sample& sm = samples[j];
    HistogramPool& pool = pools_[sm.best_pool];
    for (uint32_t k = 0; k < sm.num_values; k++) pool.hist.count[sm.values[k]] += sm.hist.count[sm.values[k]];
    pool.total += sm.total;
  }
  if (num_pools_ > max_pools_) return MergePools(pools_.data(), &num_pools_, PoolCost::kIdealBits, 2.0f, max_pools_);
  return true;
}

void IntervalEncoder::BuildTables() {
  // Pools last to first; a pool that codes no better than the flat table
  // (or has no bytes) gives its slot to the current last pool.
  for (size_t p = num_pools_; p-- > 0;) {
    HistogramPool& pool = pools_[p];
    bool drop = pool.total == 0;
    if (!drop) {
      FillTable(pool, &tables_[p]);
      drop = Price(pool.hist, tables_[p]) >= int64_t(pool.total) * kFlatCost;
    }
    if (drop) {
      pools_[p] = pools_[num_pools_ - 1];
      tables_[p] = tables_[num_pools_ - 1];
      num_pools_--;
    }
  }
  if (num_pools_ < kMaxSources) {
    std::fill(tables_[num_pools_].cost, tables_[num_pools_].cost + 256, uint16_t(kFlatCost));
    num_pools_++;
  }
  for (size_t p = 0; p < num_pools_; p++) pools_[p] = HistogramPool{};
}

#if defined(__SSE2__)
// Calls f(g) for g = 0 .. G - 1, unrolled.
template <uint32_t G, class F>
inline void ForGroups(F f) {
  [&]<uint32_t... g>(std::integer_sequence<uint32_t, g...>) { (f(g), ...); }
  (std::make_integer_sequence<uint32_t, G>{});
}

// The lane-wise minimum of c[Lo..Hi), as a tree.
template <uint32_t Lo, uint32_t Hi>
inline __m128i MinOfGroups(const __m128i* c) {
  if constexpr (Hi - Lo == 1) {
    return c[Lo];
  } else {
    constexpr uint32_t kMid = Lo + (Hi - Lo) / 2;
    return _mm_min_epi16(MinOfGroups<Lo, kMid>(c), MinOfGroups<kMid, Hi>(c));
  }
}

// One bit per lane of G groups: bit 8g + k for lane k of group g, from
// 16-bit lanes that are all ones or all zeros.
template <uint32_t G>
inline uint64_t LaneBits(const __m128i* m) {
  uint64_t bits = 0;
  ForGroups<(G + 1) / 2>([&](uint32_t h) {
    const __m128i hi = 2 * h + 1 < G ? m[2 * h + 1] : _mm_setzero_si128();
    bits |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(m[2 * h], hi)))) << (16 * h);
  });
  return bits;
}

// The dynamic program of ChoosePools over `G` groups of eight 16-bit lanes,
// the group count fixed at compile time so that the lanes stay in registers.
// rows[x] holds the costs of value x for 8 x G pools (padding lanes above
// every real cost).
template <uint32_t G>
void ChooseLanes(const int16_t (*rows)[kMaxPools], const uint8_t* a, int32_t n, int32_t penalty, uint64_t lane_mask,
                 uint8_t* best, uint64_t* marks) {
  __m128i cost[G];
  const __m128i pen = _mm_set1_epi16(int16_t(penalty));
  // The minimum over all lanes, in every lane. The groups are reduced as a
  // tree so that the next byte's costs, which wait for it, wait as little
  // as possible; it stays in a vector, since a round trip through a general
  // register would lengthen that chain.
  auto minimum = [&]() {
    __m128i v = MinOfGroups<0, G>(cost);
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_min_epi16(v, _mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16)));
  };
  // The lowest pool whose cost is the minimum.
  auto lowest = [&](__m128i mv) {
    __m128i eq[G];
    ForGroups<G>([&](uint32_t g) { eq[g] = _mm_cmpeq_epi16(cost[g], mv); });
    return uint8_t(std::countr_zero(LaneBits<G>(eq)));
  };
  ForGroups<G>([&](uint32_t g) { cost[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(&rows[a[0]][8 * g])); });
  __m128i mv = minimum();
  best[0] = lowest(mv);
  marks[0] = 0;
  for (int32_t i = 1; i < n; i++) {
    const int16_t* row = rows[a[i]];
    __m128i over[G];
    ForGroups<G>([&](uint32_t g) {
      __m128i d = _mm_sub_epi16(cost[g], mv);
      over[g] = _mm_cmpgt_epi16(d, pen);
      d = _mm_min_epi16(d, pen);
      cost[g] = _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(row + 8 * g)), d);
    });
    mv = minimum();
    best[i] = lowest(mv);
    marks[i] = LaneBits<G>(over) & lane_mask;
  }
}
#endif

void IntervalEncoder::ChoosePools(const uint8_t* a, int32_t n) {
  const uint32_t np = uint32_t(num_pools_);
  assert(np >= 1 && np <= kMaxPools);
#if defined(__SSE2__)
  // Eight pools per 16-bit lane group; the rows of the tables are laid out
  // by byte value, padded with a cost no pool reaches. Every value stays
  // within 16 bits: a lane is at most its table entry (3584 or less) plus
  // the penalty (29183 or less) above the previous minimum.
  const uint32_t groups = (np + 7) / 8;
  alignas(16) int16_t rows[256][kMaxPools];
  for (uint32_t x = 0; x < 256; x++) {
    for (uint32_t p = 0; p < np; p++) rows[x][p] = int16_t(tables_[p].cost[x]);
    for (uint32_t p = np; p < groups * 8; p++) rows[x][p] = int16_t(kPaddingCost);
  }
  const uint64_t lane_mask = np == 64 ? ~uint64_t(0) : (uint64_t(1) << np) - 1;
  uint8_t* best = best_.data();
  uint64_t* marks = marks_.data();
  switch (groups) {
    case 1: ChooseLanes<1>(rows, a, n, penalty_, lane_mask, best, marks); break;
    case 2: ChooseLanes<2>(rows, a, n, penalty_, lane_mask, best, marks); break;
    case 3: ChooseLanes<3>(rows, a, n, penalty_, lane_mask, best, marks); break;
    case 4: ChooseLanes<4>(rows, a, n, penalty_, lane_mask, best, marks); break;
    case 5: ChooseLanes<5>(rows, a, n, penalty_, lane_mask, best, marks); break;
    case 6: ChooseLanes<6>(rows, a, n, penalty_, lane_mask, best, marks); break;
    case 7: ChooseLanes<7>(rows, a, n, penalty_, lane_mask, best, marks); break;
    default: ChooseLanes<8>(rows, a, n, penalty_, lane_mask, best, marks); break;
  }
#else
  int32_t cost[kMaxPools];
  int32_t m = INT32_MAX;
  uint8_t arg = 0;
  for (uint32_t p = 0; p < np; p++) {
    cost[p] = tables_[p].cost[a[0]];
    if (cost[p] < m) {
      m = cost[p];
      arg = uint8_t(p);
    }
  }
  best_[0] = arg;
  marks_[0] = 0;
  for (int32_t i = 1; i < n; i++) {
    const uint8_t x = a[i];
    uint64_t mark = 0;
    int32_t next_m = INT32_MAX;
    for (uint32_t p = 0; p < np; p++) {
      int32_t d = cost[p] - m;
      if (d > penalty_) {
        mark |= uint64_t(1) << p;
        d = penalty_;
      }
      cost[p] = tables_[p].cost[x] + d;
      if (cost[p] < next_m) {
        next_m = cost[p];
        arg = uint8_t(p);
      }
    }
    m = next_m;
    best_[size_t(i)] = arg;
    marks_[size_t(i)] = mark;
  }
#endif
}

// Calls visit(start, len, pool) for the intervals of the last array given to
// ChoosePools, from the last to the first.
template <class Visit>
void IntervalEncoder::TraceIntervals(int32_t n, Visit visit) {
  uint32_t cur = best_[size_t(n - 1)];
  int32_t end = n;
  for (int32_t i = n - 1; i > 0; i--) {
    if ((marks_[size_t(i)] >> cur) & 1) {
      visit(i, end - i, cur);
      cur = best_[size_t(i - 1)];
      end = i;
    }
  }
  visit(0, end, cur);
}

bool IntervalEncoder::AssignPass(int pass) {
  BuildTables();
  intervals_ = 0;
  if (pass == 2) {
    num_kept_ = 0;
    kept_ = HeapArray<Interval>::Uninitialized(size_t(total_));
    if (!kept_) return false;
  }
  for (int32_t i = 0; i < array_count_; i++) {
    const uint8_t* a = arrays_[i];
    const int32_t n = lengths_[i];
    if (n == 0) continue;
    ChoosePools(a, n);
    const int64_t first = num_kept_;
    TraceIntervals(n, [&](int32_t start, int32_t len, uint32_t pool) {
      intervals_++;
      if (pass == 2) {
        kept_[size_t(num_kept_++)] = {len, pool};
        pools_[pool].total++;  // counts the intervals that use the pool
      } else {
        HistogramPool& hp = pools_[pool];
        for (int32_t k = start; k < start + len; k++) hp.hist.count[a[k]]++;
        hp.total += uint32_t(len);
      }
    });
    if (pass == 2) std::reverse(kept_.data() + first, kept_.data() + num_kept_);
  }
  if (pass == 2) return true;

  size_t kept = 0;
  for (size_t p = 0; p < num_pools_; p++)
    if (pools_[p].total) pools_[kept++] = pools_[p];
  num_pools_ = kept;
  if (num_pools_ <= 1) return false;
  if (!MergePools(pools_.data(), &num_pools_, PoolCost::kArrayBits, TimeHuffman3(0, 128) * speed_tradeoff_, max_pools_))
    return false;
  if (num_pools_ <= 1) return false;
  const int32_t pools_term = int32_t(Log2Fixed(uint32_t(num_pools_ + 1)) >> 5);
  const int64_t mean_len = (total_ + intervals_ - 1) / intervals_;
  const int32_t len_term = int32_t(Log2Fixed(uint32_t(mean_len + 1)) >> 5);
  penalty_ =
      CapPenalty(std::max(kMinPenalty, pools_term + PenaltyTerm(speed_tradeoff_ * 55.0f * 8.0f * 256.0f) + len_term));
  return true;
}

int32_t IntervalEncoder::Output(uint8_t* dst, uint8_t* dst_end, uint32_t entropy_flags, int32_t level, float* cost) {
  // Renumber by use, most used first (stable); unused pools go.
  uint32_t order[kMaxPools], number[kMaxPools];
  uint32_t used = 0;
  for (uint32_t p = 0; p < num_pools_; p++)
    if (pools_[p].total) order[used++] = p;
  std::stable_sort(order, order + used, [&](uint32_t a, uint32_t b) { return pools_[a].total > pools_[b].total; });
  if (used <= 1) return -1;
  for (uint32_t k = 0; k < used; k++) number[order[k]] = k;
  for (int64_t k = 0; k < num_kept_; k++)
    if (kept_[size_t(k)].len >= (1 << (kMaxLengthWidth + 1))) return -1;
  const int64_t t = num_kept_ + array_count_;
  if (t * 6 >= kMaxIndexBytes) return -1;

  // Each pool's bytes, its intervals in array order; the index bytes, the
  // widths, and the combined form.
  HeapArray<uint8_t> gathered = HeapArray<uint8_t>::Uninitialized(size_t(total_));
  HeapArray<int64_t> pool_start(used + 1);
  HeapArray<uint8_t> index = HeapArray<uint8_t>::Uninitialized(size_t(t));
  HeapArray<uint8_t> widths = HeapArray<uint8_t>::Uninitialized(size_t(num_kept_));
  HeapArray<uint8_t> combined = HeapArray<uint8_t>::Uninitialized(size_t(t));
  const size_t work_size = size_t(total_) + 5 * used + 3 * size_t(t + 8) + kMaxRegion + 64;
  HeapArray<uint8_t> work = HeapArray<uint8_t>::Uninitialized(work_size);
  HeapArray<uint8_t> side = HeapArray<uint8_t>::Uninitialized(size_t(t) + 16 + size_t(num_kept_) * 2 + 16);
  if (!gathered || !pool_start || !index || !widths || !combined || !work || !side) return -1;
  for (int64_t k = 0; k < num_kept_; k++) pool_start[number[kept_[size_t(k)].pool] + 1] += kept_[size_t(k)].len;
  for (uint32_t p = 0; p < used; p++) pool_start[p + 1] += pool_start[p];
  bool all_narrow = used <= 15;
  uint64_t width_bits = 0;
  {
    HeapArray<int64_t> fill(used);
    if (!fill) return -1;
    for (uint32_t p = 0; p < used; p++) fill[p] = pool_start[p];
    int64_t k = 0, ti = 0, wi = 0;
    for (int32_t i = 0; i < array_count_; i++) {
      int64_t offset = 0;
      while (offset < lengths_[i]) {
        const Interval& iv = kept_[size_t(k++)];
        const uint32_t num = number[iv.pool];
        std::memcpy(gathered.data() + fill[num], arrays_[i] + offset, size_t(iv.len));
        fill[num] += iv.len;
        offset += iv.len;
        const uint32_t w = FloorLog2(uint32_t(iv.len));
        width_bits += w;
        all_narrow = all_narrow && w <= 15;
        index[size_t(ti)] = uint8_t(num + 1);
        combined[size_t(ti++)] = uint8_t(w * 16 + num + 1);
        widths[size_t(wi++)] = uint8_t(w);
      }
      index[size_t(ti)] = 0;
      combined[size_t(ti++)] = 0;
    }
  }

  const uint32_t part_flags = entropy_flags & ~kEntropyTryMultiArray;
  uint8_t* out = work.data();
  uint8_t* out_end = out + work_size;
  out[0] = uint8_t(0x80 + used);
  uint8_t* op = out + 1;
  float running = 1.0f;
  for (uint32_t p = 0; p < used; p++) {
    float c = kNoResultCost;
    const int32_t len =
        EncodeByteArrayCompact(op, out_end, gathered.data() + pool_start[p], int32_t(pool_start[p + 1] - pool_start[p]),
                               part_flags, speed_tradeoff_, level, &c);
    if (len < 0) return -1;
    op += len;
    running += c;
    if (running >= *cost) return -1;
  }
  uint8_t* control = op;
  op += 2;
  running += 2.0f;

  float index_cost = kNoResultCost, width_cost = kNoResultCost;
  const int32_t index_len =
      EncodeByteArrayCompact(op, out_end, index.data(), int32_t(t), part_flags, speed_tradeoff_, level, &index_cost);
  if (index_len < 0) return -1;
  const int32_t width_len = EncodeByteArrayCompact(op + index_len, out_end, widths.data(), int32_t(num_kept_),
                                                   part_flags, speed_tradeoff_, level, &width_cost);
  if (width_len < 0) return -1;
  bool is_combined = false;
  if (all_narrow) {
    float combined_cost = index_cost + width_cost;
    uint8_t* alt = op + index_len + width_len;
    const int32_t len = EncodeByteArrayCompact(alt, out_end, combined.data(), int32_t(t), part_flags, speed_tradeoff_,
                                               level, &combined_cost);
    if (len >= 0) {
      std::memmove(op, alt, size_t(len));
      op += len;
      running += combined_cost;
      is_combined = true;
    }
  }
  if (!is_combined) {
    op += index_len + width_len;
    running = (running + index_cost) + width_cost;
  }

  if (!((running + float((width_bits + 7) / 8)) + 16.0f < *cost)) return -1;
  // The lengths' low bits, alternately forward and backward; in the
  // combined form every terminator takes its turn with no bits.
  uint8_t* side_end = side.data() + side.size();
  MsbBitWriter forward(op);
  MsbBitWriterBackward backward(side_end);
  {
    uint64_t turn = 0;
    int64_t k = 0;
    for (int32_t i = 0; i < array_count_; i++) {
      int64_t offset = 0;
      while (offset < lengths_[i]) {
        const int32_t len = kept_[size_t(k++)].len;
        const uint32_t w = FloorLog2(uint32_t(len));
        const uint32_t bits = uint32_t(len) - (1u << w);
        if (turn++ & 1)
          backward.WriteAndFlush(bits, int(w));
        else
          forward.WriteAndFlush(bits, int(w));
        offset += len;
      }
      if (is_combined) turn++;
    }
  }
  forward.Flush();
  backward.Flush();
  const int32_t region = forward.Length() + backward.Length();
  if (uint32_t(region) > kMaxRegion) return -1;
  std::memcpy(op + forward.Length(), side_end - backward.Length(), size_t(backward.Length()));
  op += region;
  StoreLE16(control, uint16_t((is_combined ? 0x8000u : 0u) | uint32_t(region)));

  const float final_cost =
      (running + TimeMultiArray(int32_t(num_kept_), int32_t(total_)) * speed_tradeoff_) + float(region);
  if (!(final_cost < *cost)) return -1;
  const int64_t length = op - out;
  if (length > dst_end - dst) return -1;
  std::memcpy(dst, out, size_t(length));
  *cost = final_cost;
  return int32_t(length);
}

}  // namespace

int32_t EncodeIntervalArrays(uint8_t* dst, uint8_t* dst_end, const uint8_t* const* arrays, const int32_t* lengths,
                             int32_t array_count, uint32_t entropy_flags, float speed_tradeoff, float* cost,
                             int32_t level) {
  if (array_count <= 0) return -1;
  int64_t total = 0;
  int32_t longest = 0;
  for (int32_t i = 0; i < array_count; i++) {
    if (lengths[i] < 0) return -1;
    total += lengths[i];
    longest = std::max(longest, lengths[i]);
  }
  if (total < kMinTotal || longest < kMinLongest || total > INT32_MAX) return -1;
  IntervalEncoder enc(arrays, lengths, array_count, speed_tradeoff, level);
  if (!enc.Init(total) || !enc.SeedPools()) return -1;
  for (int pass = 0; pass < 3; pass++)
    if (!enc.AssignPass(pass)) return -1;
  return enc.Output(dst, dst_end, entropy_flags, level, cost);
}

}  // namespace tess
