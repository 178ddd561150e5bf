#include "codec/encode/entropy/array_split.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "codec/common/heap_array.h"
#include "codec/encode/entropy/array_cost.h"
#include "codec/encode/entropy/time_models.h"

namespace tess {
namespace {

constexpr int32_t kMinPartSize = 32;
constexpr int32_t kSteps[2] = {64, 16};

// The quick price of a part in byte-equivalents.
float EstimatePartCost(const ByteHistogram& h, int32_t n, float speed_tradeoff) {
  return TimeHuffman3(n, 128) * speed_tradeoff + float(EstimateArrayBits(h.count, 256, uint32_t(n)) / 8);
}

// Sum over the n bytes of their cost under (ha, ta) minus their cost under
// (hb, tb), in 1/256 bit: positive when the bytes are cheaper under b.
int64_t SplitGain(const uint8_t* bytes, int32_t n, const ByteHistogram& ha, int32_t ta, const ByteHistogram& hb,
                  int32_t tb) {
  const uint32_t scale_a = 0x40000000u / uint32_t(ta), scale_b = 0x40000000u / uint32_t(tb);
  int64_t gain = 0;
  for (int32_t i = 0; i < n; i++) {
    const uint8_t x = bytes[i];
    gain +=
        int64_t(CappedSymbolCostScaled(ha.count[x], scale_a)) - int64_t(CappedSymbolCostScaled(hb.count[x], scale_b));
  }
  return gain;
}

// Moves the last n bytes of a into b (b follows a).
void MoveTailRight(const uint8_t* src, SplitPart* a, SplitPart* b, int32_t n) {
  for (int32_t i = a->start + a->len - n; i < a->start + a->len; i++) {
    a->hist.count[src[i]]--;
    b->hist.count[src[i]]++;
  }
  a->len -= n;
  b->start -= n;
  b->len += n;
}

// Moves the first n bytes of b into a (b follows a).
void MoveHeadLeft(const uint8_t* src, SplitPart* a, SplitPart* b, int32_t n) {
  for (int32_t i = b->start; i < b->start + n; i++) {
    b->hist.count[src[i]]--;
    a->hist.count[src[i]]++;
  }
  a->len += n;
  b->start += n;
  b->len -= n;
}

// How much more byte x belongs in `to` than in `from`, scaled by both
// lengths: len_from x to[x] - len_to x from[x].
int64_t Leaning(const SplitPart& from, const SplitPart& to, uint8_t x) {
  return int64_t(from.len) * to.hist.count[x] - int64_t(to.len) * from.hist.count[x];
}

// Moves bytes one at a time across the boundary between a and b, toward the
// part whose statistics they follow, re-testing each next byte with the
// updated lengths and histograms.
void RefineBoundary(const uint8_t* src, SplitPart* a, SplitPart* b) {
  const int64_t u = a->len ? Leaning(*a, *b, src[a->start + a->len - 1]) : 0;
  const int64_t v = b->len ? Leaning(*b, *a, src[b->start]) : 0;
  if (u > 0 && v < u) {
    do {
      MoveTailRight(src, a, b, 1);
    } while (a->len > 0 && Leaning(*a, *b, src[a->start + a->len - 1]) >= 1);
  } else if (v > 0) {
    do {
      MoveHeadLeft(src, a, b, 1);
    } while (b->len > 0 && Leaning(*b, *a, src[b->start]) > 0);
  }
}

// A move of `step` bytes into part `part` from its previous (from_next
// false) or next neighbour, valid while both parts are as recorded.
struct MoveCandidate {
  int64_t gain;
  int32_t part;
  int32_t from_next;
  int32_t start, len, giver_start, giver_len;
};

// Heap order: the larger gain on top, then the lower receiving part, then
// taking from the previous part before the next.
// A function object, so that the heap functions inline it.
struct Below {
  bool operator()(const MoveCandidate& x, const MoveCandidate& y) const {
    if (x.gain != y.gain) return x.gain < y.gain;
    if (x.part != y.part) return x.part > y.part;
    return x.from_next > y.from_next;
  }
};

class MoveHeap {
 public:
  MoveHeap(const uint8_t* src, SplitPart* parts, int32_t count, int32_t step, MoveCandidate* store, int32_t capacity)
      : src_(src), parts_(parts), count_(count), step_(step), store_(store), capacity_(capacity) {}

  // Adds the move into `part` from one neighbour when the neighbour can give
  // a step and the bytes are cheaper in `part`.
  void Offer(int32_t part, bool from_next) {
    const int32_t giver = from_next ? part + 1 : part - 1;
    if (giver < 0 || giver >= count_) return;
    const SplitPart& r = parts_[part];
    const SplitPart& g = parts_[giver];
    if (g.len < 2 * step_) return;
    const uint8_t* bytes = src_ + (from_next ? g.start : g.start + g.len - step_);
    const int64_t gain = -SplitGain(bytes, step_, r.hist, r.len, g.hist, g.len);
    if (gain <= 0) return;
    if (size_ >= capacity_ - 4) Compact();
    assert(size_ < capacity_);
    store_[size_++] = {gain, part, int32_t(from_next), r.start, r.len, g.start, g.len};
    std::push_heap(store_, store_ + size_, Below{});
  }

  bool Pop(MoveCandidate* c) {
    if (!size_) return false;
    std::pop_heap(store_, store_ + size_, Below{});
    *c = store_[--size_];
    return true;
  }

  bool Live(const MoveCandidate& c) const {
    const SplitPart& r = parts_[c.part];
    const SplitPart& g = parts_[c.from_next ? c.part + 1 : c.part - 1];
    return r.start == c.start && r.len == c.len && g.start == c.giver_start && g.len == c.giver_len;
  }

 private:
  // Drops the stale candidates; live ones all stay.
  void Compact() {
    int32_t kept = 0;
    for (int32_t i = 0; i < size_; i++)
      if (Live(store_[i])) store_[kept++] = store_[i];
    size_ = kept;
    std::make_heap(store_, store_ + size_, Below{});
  }

  const uint8_t* src_;
  SplitPart* parts_;
  int32_t count_;
  int32_t step_;
  MoveCandidate* store_;
  int32_t capacity_;
  int32_t size_ = 0;
};

}  // namespace

int32_t MaxSplitParts(int32_t level) {
  if (level == 9) return 62;
  if (level <= 3) return 8;
  return level == 4 ? 16 : 32;
}

int32_t FindTwoPartSplit(const uint8_t* src, int32_t src_len, const ByteHistogram& histogram, float speed_tradeoff,
                         SplitPart* parts) {
  float best = EstimatePartCost(histogram, src_len, speed_tradeoff);
  const int32_t tries = std::clamp((src_len + 128) >> 8, 1, 8);
  SplitPart& left = parts[0];
  SplitPart& right = parts[1];
  bool found = false;
  for (int32_t i = 1; i <= tries; i++) {
    const int32_t p = int32_t(int64_t(src_len) * i / (tries + 1));
    SplitPart l, r;
    l.start = 0;
    l.len = p;
    CountBytes(src, size_t(p), &l.hist);
    r.start = p;
    r.len = src_len - p;
    for (int c = 0; c < 256; c++) r.hist.count[c] = histogram.count[c] - l.hist.count[c];
    const float cost =
        (EstimatePartCost(l.hist, l.len, speed_tradeoff) + EstimatePartCost(r.hist, r.len, speed_tradeoff)) + 6.0f;
    if (cost < best) {
      best = cost;
      left = l;
      right = r;
      found = true;
    }
  }
  if (!found) return 0;

  for (int32_t step : kSteps) {
    while (right.len >= 2 * step && SplitGain(src + right.start, step, left.hist, left.len, right.hist, right.len) <= 0)
      MoveHeadLeft(src, &left, &right, step);
    while (left.len >= 2 * step &&
           SplitGain(src + left.start + left.len - step, step, right.hist, right.len, left.hist, left.len) <= 0)
      MoveTailRight(src, &left, &right, step);
  }
  RefineBoundary(src, &left, &right);
  if (left.len < kMinPartSize || right.len < kMinPartSize) return 0;
  return 2;
}

int32_t FindManyPartSplit(const uint8_t* src, int32_t src_len, int32_t level, float speed_tradeoff, SplitPart* parts) {
  const int32_t count = std::clamp((src_len + 256) >> 9, 3, MaxSplitParts(level));
  const int32_t each = src_len / count;
  for (int32_t i = 0; i < count; i++) {
    parts[i].start = i * each;
    parts[i].len = i + 1 < count ? each : src_len - i * each;
    CountBytes(src + parts[i].start, size_t(parts[i].len), &parts[i].hist);
  }

  const int32_t capacity = 3 * count + 8;
  HeapArray<MoveCandidate> store = HeapArray<MoveCandidate>::Uninitialized(size_t(capacity));
  if (!store) return 0;
  for (int32_t step : kSteps) {
    MoveHeap heap(src, parts, count, step, store.data(), capacity);
    for (int32_t p = 0; p < count; p++) {
      heap.Offer(p, false);
      heap.Offer(p, true);
    }
    MoveCandidate c;
    for (int32_t moves = 0; moves < 2 * count + 1 && heap.Pop(&c);) {
      if (!heap.Live(c)) continue;
      const int32_t giver = c.from_next ? c.part + 1 : c.part - 1;
      if (c.from_next)
        MoveHeadLeft(src, &parts[c.part], &parts[giver], step);
      else
        MoveTailRight(src, &parts[giver], &parts[c.part], step);
      moves++;
      heap.Offer(c.part, false);
      heap.Offer(c.part, true);
      heap.Offer(giver, !c.from_next);
    }
  }

  for (int32_t i = 0; i + 1 < count; i++) RefineBoundary(src, &parts[i], &parts[i + 1]);

  // Merging: gain[i] is the gain of folding the next non-empty part into
  // part i (non-empty); the largest positive gain goes first, the leftmost
  // pair on ties.
  float cost[64], gain[64], merged_cost[64];
  int32_t next[64];
  auto next_nonempty = [&](int32_t i) {
    int32_t j = i + 1;
    while (j < count && parts[j].len == 0) j++;
    return j;
  };
  auto price_pair = [&](int32_t a) {
    next[a] = next_nonempty(a);
    if (next[a] >= count) {
      gain[a] = 0.0f;
      return;
    }
    const SplitPart& pb = parts[next[a]];
    ByteHistogram merged;
    for (int x = 0; x < 256; x++) merged.count[x] = parts[a].hist.count[x] + pb.hist.count[x];
    merged_cost[a] = EstimatePartCost(merged, parts[a].len + pb.len, speed_tradeoff);
    gain[a] = (cost[a] + cost[next[a]]) - merged_cost[a];
  };
  for (int32_t i = 0; i < count; i++)
    if (parts[i].len) cost[i] = EstimatePartCost(parts[i].hist, parts[i].len, speed_tradeoff);
  for (int32_t i = 0; i < count; i++)
    if (parts[i].len) price_pair(i);
  for (;;) {
    int32_t best = -1;
    for (int32_t i = 0; i < count; i++)
      if (parts[i].len && next[i] < count && gain[i] > 0.0f && (best < 0 || gain[i] > gain[best])) best = i;
    if (best < 0) break;
    SplitPart& a = parts[best];
    SplitPart& b = parts[next[best]];
    for (int x = 0; x < 256; x++) a.hist.count[x] += b.hist.count[x];
    a.len += b.len;
    b.len = 0;
    cost[best] = merged_cost[best];
    price_pair(best);
    for (int32_t i = best - 1; i >= 0; i--) {
      if (parts[i].len) {
        price_pair(i);
        break;
      }
    }
  }

  int32_t kept = 0;
  for (int32_t i = 0; i < count; i++)
    if (parts[i].len) parts[kept++] = parts[i];
  return kept > 1 ? kept : 0;
}

}  // namespace tess
