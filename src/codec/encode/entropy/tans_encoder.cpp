// The tANS encoder.
//
// Table size. L = 2^L_bits slots, L_bits = RoundLog2(n) - 2 clamped to 8-11,
// where n is the number of coded bytes: the last five source bytes are not
// coded at all, they become the five initial states.
//
// Weights. Every value that occurs in the coded bytes gets the weight
// count x L / n, rounded at the geometric mean of its two neighbours, and at
// least 1. The rounding error is then spread greedily: while the weights sum
// to more than L, the weight whose decrement costs the fewest bits
// (count x ln(1 - 1/f), largest first) loses one; while they sum to less,
// the one whose increment saves the most (count x ln(1 + 1/f)) gains one.
// Equal keys go to the smaller byte value.
//
// Table forms. Up to seven present values: a sparse list sorted by weight,
// each weight sent as the increment over the previous one, the largest
// implied. Eight or more: the present values as a run list
// (symbol_run_list.h) and each weight - 1 predicted from a running average,
// zig-zag coded near the prediction, in an Elias-gamma-like code of base
// width k: all unary exponents first, then the value bits.
//
// Slot spread. Weight-1 values take the last slots. The other slots form
// four lanes; a value of weight f deals its slots round-robin over the lanes
// starting where the previous value stopped, so each lane sees every value.
//
// Coding. Position i of the n coded bytes uses state i mod 5; the bytes are
// coded last to first, so that the decoder reads them first to last, and
// the bits of positions with i mod 10 below 5 go to the stream the decoder
// reads forward. Both streams are written MSB-first in reverse: the
// decoder's forward stream is written downward from the end of a region,
// its backward stream upward. Each stream starts with the zero bits that
// make it end on a byte boundary, and ends with the final states. A dry run
// gives the exact size before anything is written.
#include "codec/encode/entropy/tans_encoder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "codec/common/heap_array.h"
#include "codec/common/msb_bit_writer.h"
#include "codec/encode/entropy/array_cost.h"
#include "codec/encode/entropy/symbol_run_list.h"
#include "codec/encode/entropy/time_models.h"

namespace tess {
namespace {

constexpr int32_t kMinTansSize = 32;
constexpr int32_t kStates = 5;
constexpr int32_t kMaxTableBits = 11;
constexpr uint32_t kMaxTableSize = 1u << kMaxTableBits;
// The largest weight table is well below this, plus the writer's overrun.
constexpr int32_t kTableScratchSize = 1024;
// The sparse table form lists at most this many present values.
constexpr uint32_t kMaxSparseValues = 7;

// ln(1 + 1/f) and ln(1 - 1/f) to six decimals for f below 32.
constexpr float kIncGain[32] = {
    0.0f,      0.693147f, 0.405465f, 0.287682f, 0.223144f, 0.182322f, 0.154151f, 0.133531f,
    0.117783f, 0.105361f, 0.095310f, 0.087011f, 0.080043f, 0.074108f, 0.068993f, 0.064539f,
    0.060625f, 0.057158f, 0.054067f, 0.051293f, 0.048790f, 0.046520f, 0.044452f, 0.042560f,
    0.040822f, 0.039221f, 0.037740f, 0.036368f, 0.035091f, 0.033902f, 0.032790f, 0.031749f,
};
constexpr float kDecGain[32] = {
    0.0f,       0.0f,       -0.693147f, -0.405465f, -0.287682f, -0.223144f, -0.182322f, -0.154151f,
    -0.133531f, -0.117783f, -0.105361f, -0.095310f, -0.087011f, -0.080043f, -0.074108f, -0.068993f,
    -0.064539f, -0.060625f, -0.057158f, -0.054067f, -0.051293f, -0.048790f, -0.046520f, -0.044452f,
    -0.042560f, -0.040822f, -0.039221f, -0.037740f, -0.036368f, -0.035091f, -0.033902f, -0.032790f,
};

// From 32 on, the first two terms of the series.
float IncGain(uint32_t f) {
  if (f < 32) return kIncGain[f];
  const float x = 1.0f / float(f);
  return x - x * x * 0.5f;
}
float DecGain(uint32_t f) {
  if (f < 32) return kDecGain[f];
  const float x = 1.0f / float(f);
  return -x - x * x * 0.5f;
}

uint32_t FloorLog2(uint32_t v) { return v ? 31 - std::countl_zero(v) : 0; }
uint32_t ZigZag(int32_t d) { return d >= 0 ? uint32_t(2 * d) : uint32_t(-2 * d - 1); }

// floor(log2(a)), plus one when the mantissa of a is at least sqrt(2)
// rounded (0x5A827A): log2 rounded at the geometric midpoint.
int32_t RoundLog2(float a) { return int32_t((std::bit_cast<uint32_t>(a) + 0x257D86u) >> 23) - 127; }

struct GainEntry {
  float key;
  uint32_t value;
};
// Heap order: the larger key on top, the smaller byte value on ties.
// (A function object, so that the heap functions inline it.)
struct Below {
  bool operator()(const GainEntry& a, const GainEntry& b) const {
    return a.key < b.key || (a.key == b.key && a.value > b.value);
  }
};

// Weights summing to `table_size` for the counts of values below `range`
// (whose sum is n); returns the number of present values.
uint32_t NormaliseCounts(const uint32_t* counts, uint32_t range, uint32_t n, uint32_t table_size, uint32_t* freq) {
  const double ratio = double(table_size) / double(n);
  uint32_t sum = 0, used = 0;
  for (uint32_t v = 0; v < range; v++) {
    const uint32_t c = counts[v];
    if (!c) continue;
    const double x = double(c) * ratio;
    const uint32_t a = uint32_t(x);
    const uint32_t f = x * x > double(a * (a + 1)) ? a + 1 : a;
    freq[v] = f;
    sum += f;
    used++;
  }
  if (sum == table_size) return used;

  GainEntry heap[256];
  size_t size = 0;
  const bool too_many = sum > table_size;
  uint32_t steps = too_many ? sum - table_size : table_size - sum;
  for (uint32_t v = 0; v < range; v++) {
    if (!counts[v] || (too_many && freq[v] <= 1)) continue;
    heap[size++] = {float(counts[v]) * (too_many ? DecGain(freq[v]) : IncGain(freq[v])), v};
  }
  std::make_heap(heap, heap + size, Below{});
  for (; steps; steps--) {
    assert(size != 0 && "heap != heapcur");
    std::pop_heap(heap, heap + size, Below{});
    const uint32_t v = heap[--size].value;
    if (too_many) {
      if (--freq[v] <= 1) continue;
      heap[size++] = {float(counts[v]) * DecGain(freq[v]), v};
    } else {
      ++freq[v];
      heap[size++] = {float(counts[v]) * IncGain(freq[v]), v};
    }
    std::push_heap(heap, heap + size, Below{});
  }
  return used;
}

// Up to seven values: sorted by (weight, value), each weight but the last
// as the increment over the previous one in a common width.
void WriteSparseTable(const uint32_t* freq, uint32_t range, uint32_t used, int32_t table_bits, MsbBitWriter* w) {
  uint32_t order[kMaxSparseValues];
  uint32_t k = 0;
  for (uint32_t v = 0; v < range; v++)
    if (freq[v]) order[k++] = v;
  std::sort(order, order + used,
            [&](uint32_t a, uint32_t b) { return freq[a] < freq[b] || (freq[a] == freq[b] && a < b); });
  uint32_t width = 1, prev = 0;
  for (uint32_t i = 0; i + 1 < used; i++) {
    const uint32_t delta = freq[order[i]] - prev;
    if (delta) width = std::max(width, FloorLog2(delta) + 1);
    prev = freq[order[i]];
  }
  w->WriteAndFlush(0, 1);
  w->WriteAndFlush(used - 2, 3);
  w->WriteAndFlush(width, int(FloorLog2(uint32_t(table_bits)) + 1));
  prev = 0;
  for (uint32_t i = 0; i + 1 < used; i++) {
    const uint32_t delta = freq[order[i]] - prev;
    w->WriteAndFlush((order[i] << width) + delta, int(width + 8));
    prev = freq[order[i]];
  }
  w->WriteAndFlush(order[used - 1], 8);
}

// Eight or more values: the run list of present values, then each weight - 1
// predicted from a running average (zig-zag around it when near) in an
// Elias-gamma-like code of base width k.
void WriteRunTable(const uint32_t* freq, uint32_t used, MsbBitWriter* w) {
  uint32_t coded[256];
  uint8_t present[256] = {};
  uint32_t num = 0;
  int32_t pred = 6;
  for (uint32_t v = 0; v < 256; v++) {
    if (!freq[v]) continue;
    present[v] = 1;
    const int32_t x = int32_t(freq[v]) - 1;
    const int32_t c = pred >> 2;
    coded[num++] = x > 2 * c ? uint32_t(x) : ZigZag(x - c);
    pred += std::min(x, 2 * c) - c;
  }
  uint32_t k = 0;
  uint64_t best_bits = ~uint64_t(0);
  for (uint32_t kk = 0; kk < 8; kk++) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < num; i++) bits += kk + 2 * FloorLog2((coded[i] >> kk) + 1) + 1;
    if (bits < best_bits) {
      best_bits = bits;
      k = kk;
    }
  }
  SymbolRunList runs;
  BuildSymbolRunList(present, &runs);

  w->WriteAndFlush(1, 1);
  w->WriteAndFlush((k << 8) + used - 1, 11);
  WriteSymbolRunCount(runs, w);
  for (uint32_t i = 0; i < num; i++) WriteUnary(w, FloorLog2((coded[i] >> k) + 1));
  WriteSymbolRunUnaryParts(runs, w);
  WriteSymbolRunValueParts(runs, w);
  for (uint32_t i = 0; i < num; i++) {
    const uint32_t bits = FloorLog2((coded[i] >> k) + 1) + k;
    if (bits) w->WriteAndFlush((coded[i] + (1u << k)) & ((1u << bits) - 1), int(bits));
  }
}

// Per-symbol coding: the state list (slots + L, in lane order) starts at
// states[first]; a state x codes with nbits = shift + (x >= threshold) and
// moves to states[first + (x >> nbits) - f].
struct SymbolCoder {
  int32_t base;  // first - f
  uint32_t shift;
  uint32_t threshold;
};

struct TansCoder {
  SymbolCoder sym[256];
  uint16_t states[kMaxTableSize];

  uint32_t Bits(uint32_t s, uint32_t x) const { return sym[s].shift + (x >= sym[s].threshold); }
  uint32_t Next(uint32_t s, uint32_t x, uint32_t nbits) const { return states[sym[s].base + int32_t(x >> nbits)]; }
};

void BuildCoder(const uint32_t* freq, uint32_t range, int32_t table_bits, TansCoder* coder) {
  const uint32_t table_size = 1u << table_bits;
  uint32_t ones = 0;
  for (uint32_t v = 0; v < range; v++) ones += freq[v] == 1;
  const uint32_t d = table_size - ones;
  const uint32_t q = d >> 2;
  uint32_t next_slot[4];
  next_slot[0] = 0;
  next_slot[1] = q + ((d & 3) != 0);
  next_slot[2] = next_slot[1] + q + ((d & 2) != 0);
  next_slot[3] = next_slot[2] + q + ((d & 3) == 3);
  uint32_t one_slot = d, pos = 0, first = 0;
  for (uint32_t v = 0; v < range; v++) {
    const uint32_t f = freq[v];
    if (!f) continue;
    SymbolCoder& sc = coder->sym[v];
    sc.base = int32_t(first) - int32_t(f);
    if (f == 1) {
      sc.shift = uint32_t(table_bits);
      sc.threshold = 2 * table_size;
      coder->states[first++] = uint16_t(table_size + one_slot++);
      continue;
    }
    sc.shift = uint32_t(table_bits) - FloorLog2(f - 1) - 1;
    sc.threshold = (2 * f) << sc.shift;
    for (uint32_t k = 0; k < 4; k++) {
      const uint32_t n = (((pos - k - 1) & 3) + f) >> 2;
      for (uint32_t j = 0; j < n; j++) coder->states[first++] = uint16_t(table_size + next_slot[k]++);
    }
    pos += f;
  }
}

}  // namespace

int32_t EncodeTansArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                        const ByteHistogram& histogram, float speed_tradeoff, float* cost) {
  if (src_len < kMinTansSize) return -1;
  const int32_t n = src_len - kStates;
  // The last five bytes become the initial states and take no weight.
  uint32_t counts[256];
  std::memcpy(counts, histogram.count, sizeof(counts));
  for (int32_t j = 0; j < kStates; j++) counts[src[n + j]]--;
  const int32_t table_bits = std::clamp(RoundLog2(float(n)) - 2, 8, kMaxTableBits);
  const uint32_t table_size = 1u << table_bits;
  uint32_t range = 256;
  while (range > 0 && !counts[range - 1]) range--;
  uint32_t freq[256] = {};
  const uint32_t used = NormaliseCounts(counts, range, uint32_t(n), table_size, freq);
  if (used <= 1) return -1;

  const float time = TimeTans(n, int32_t(used), int32_t(table_size)) * speed_tradeoff + 5.0f;
  const float avail = *cost - time;
  if (!(avail >= 4.0f)) return -1;  // truncated, 3 or less

  uint8_t table[kTableScratchSize];
  MsbBitWriter tw(table);
  tw.WriteAndFlush(uint32_t(table_bits - 8), 3);
  if (used <= kMaxSparseValues)
    WriteSparseTable(freq, range, used, table_bits, &tw);
  else
    WriteRunTable(freq, used, &tw);
  tw.Flush();
  const int32_t table_bytes = tw.Length();

  // The ideal size of the whole source under these weights, in 1/8192 bit.
  uint64_t estimate = 0;
  for (uint32_t v = 0; v < range; v++)
    if (freq[v]) estimate += uint64_t(ArrayCostLog2Table[freq[v] << (13 - table_bits)]) * histogram.count[v];
  if (float(int64_t(table_bytes) + int64_t(estimate >> 16)) >= avail) return -1;

  TansCoder coder;
  BuildCoder(freq, range, table_bits, &coder);

  // Dry run: the exact bit count of each stream. "fwd"/"bwd" name the
  // decoder's reading direction.
  uint64_t bits_fwd = 0, bits_bwd = 0;
  {
    uint32_t x[kStates];
    for (int32_t j = 0; j < kStates; j++) x[j] = table_size + src[n + j];
    int32_t j5 = (n - 1) % 5, j10 = (n - 1) % 10;
    for (int32_t i = n - 1; i >= 0; i--) {
      const uint32_t s = src[i];
      const uint32_t nbits = coder.Bits(s, x[j5]);
      if (j10 < 5)
        bits_fwd += nbits;
      else
        bits_bwd += nbits;
      x[j5] = coder.Next(s, x[j5], nbits);
      j5 = j5 ? j5 - 1 : 4;
      j10 = j10 ? j10 - 1 : 9;
    }
    bits_fwd += 3 * uint32_t(table_bits);
    bits_bwd += 2 * uint32_t(table_bits);
  }
  const int64_t fwd_bytes = int64_t((bits_fwd + 7) / 8), bwd_bytes = int64_t((bits_bwd + 7) / 8);
  const int64_t total = fwd_bytes + table_bytes + bwd_bytes;
  if (float(total) >= avail || *cost <= float(total) + time || dst_end - dst < total + 8) return -1;

  // The decoder's forward stream is written downward in a side buffer, its
  // backward stream upward in place behind where the forward one will go.
  HeapArray<uint8_t> side = HeapArray<uint8_t>::Uninitialized(size_t(fwd_bytes) + 8);
  if (!side) return -1;
  uint8_t* side_end = side.data() + fwd_bytes + 8;
  MsbBitWriterBackward fwd(side_end);
  MsbBitWriter bwd(dst + table_bytes + fwd_bytes);
  if (bits_fwd & 7) fwd.Write(0, int(8 - (bits_fwd & 7)));
  if (bits_bwd & 7) bwd.Write(0, int(8 - (bits_bwd & 7)));
  uint32_t x[kStates];
  for (int32_t j = 0; j < kStates; j++) x[j] = table_size + src[n + j];
  int32_t j5 = (n - 1) % 5, j10 = (n - 1) % 10;
  for (int32_t i = n - 1; i >= 0; i--) {
    const uint32_t s = src[i];
    const uint32_t state = x[j5];
    const uint32_t nbits = coder.Bits(s, state);
    const uint32_t bits = state & ((1u << nbits) - 1);
    if (j10 < 5)
      fwd.Write(bits, int(nbits));
    else
      bwd.Write(bits, int(nbits));
    x[j5] = coder.Next(s, state, nbits);
    j5 = j5 ? j5 - 1 : 4;
    if (j10) {
      j10--;
    } else {
      j10 = 9;
      fwd.Flush();
      bwd.Flush();
    }
  }
  fwd.Write(x[4] - table_size, table_bits);
  fwd.Write(x[2] - table_size, table_bits);
  fwd.Write(x[0] - table_size, table_bits);
  bwd.Write(x[3] - table_size, table_bits);
  bwd.Write(x[1] - table_size, table_bits);
  fwd.Flush();
  bwd.Flush();
  assert(fwd.Length() == fwd_bytes && bwd.Length() == bwd_bytes);

  std::memcpy(dst, table, size_t(table_bytes));
  std::memcpy(dst + table_bytes, side_end - fwd_bytes, size_t(fwd_bytes));
  *cost = float(total) + time;
  return int32_t(total);
}

}  // namespace tess
