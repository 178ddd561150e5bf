// tANS byte arrays.
//
// Payload (at least 8 bytes, output at least 5): an MSB-first header, then
// from the next byte boundary the coded data (at least one byte).
//
// Header: a 0 bit; 2 bits a - 8 (table size L = 2^a, 256 to 2048); the
// weight table, whose weights must add up to exactly L:
//   0  sparse form: c - 1 in 3 bits (1 to 8 listed symbols), an increment
//      width e in 4 bits (1 to a), then c times a symbol and an increment
//      over the previous weight (weights never fall, none is 0); then the
//      last symbol, whose weight is L minus the sum so far (not below the
//      previous weight, not 1);
//   1  run form: a base width k in 3 bits, n - 1 in 8 bits (n >= 2), the
//      run-coded list of present symbols, and per symbol h = k + unary bits
//      (h <= 15) of a value v coded around a running average.
//
// Decoding table: L entries. Symbols of weight 1 take the last S entries in
// symbol order. The other R = L - S entries form four lanes back to back
// (sizes q + (r >= 1), q + (r >= 2), q + (r == 3), q with q = R / 4,
// r = R % 4). A symbol of weight w >= 2, with cum the total weight of such
// symbols before it, deals its w entries over the lanes starting at lane
// cum mod 4; its values x = w .. 2w - 1 then go to its entries lane by lane.
// Entry x has nbits = a - bsr(x) and base = x * 2^nbits - L; weight-1
// entries have nbits = a and base 0.
//
// Data: a forward stream from the first data byte and a backward stream
// from the last one, both LSB-first. Five states (a bits each, read from
// the forward, backward, forward, backward and forward stream) decode
// output bytes 0 .. n - 6 in turn: byte j uses state j mod 5, outputs its
// entry's symbol, and the state becomes base + nbits bits from the forward
// stream when j mod 10 < 5, else from the backward stream. The last five
// output bytes are the final states (each below 256). The two streams'
// used bytes must add up to exactly the data size.
#include "codec/decode/entropy/tans_decoder.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "codec/common/cpu_path.h"
#include "codec/common/lsb_bit_stream.h"
#include "codec/common/mem.h"
#include "codec/common/msb_bit_reader.h"
#include "codec/decode/entropy/symbol_runs.h"

namespace tess {
namespace {

constexpr int kMinLog2 = 8;
constexpr int kMaxLog2 = 11;
constexpr uint32_t kMaxTableSize = 1u << kMaxLog2;

struct Entry {
  uint32_t mask;  // 2^nbits - 1
  uint8_t nbits;
  uint8_t symbol;
  uint16_t base;
};
static_assert(sizeof(Entry) == 8, "entries are 8 bytes");
static_assert(kMaxTableSize - 1 <= UINT16_MAX, "a base fits 16 bits");

struct Weights {
  uint32_t weight[256] = {};
};

int32_t ZigZagDecode(uint32_t v) { return (v & 1) ? -int32_t((v + 1) >> 1) : int32_t(v >> 1); }

bool ReadSparseWeights(MsbBitReader& br, int log2_l, Weights& w) {
  const uint32_t l = 1u << log2_l;
  const uint32_t c = br.Read(3) + 1;
  const uint32_t e = br.Read(4);
  if (e < 1 || e > uint32_t(log2_l)) return false;
  uint32_t prev = 0, sum = 0;
  for (uint32_t i = 0; i < c; ++i) {
    const uint32_t sym = br.Read(8);
    if (w.weight[sym] != 0) return false;
    const uint32_t weight = prev + br.Read(int(e));
    if (weight == 0) return false;
    w.weight[sym] = weight;
    sum += weight;
    prev = weight;
  }
  const uint32_t last = br.Read(8);
  if (w.weight[last] != 0 || sum >= l) return false;
  const uint32_t weight = l - sum;
  if (weight < prev || weight == 1) return false;
  w.weight[last] = weight;
  return true;
}

bool ReadRunWeights(MsbBitReader& br, int log2_l, Weights& w) {
  const uint32_t k = br.Read(3);
  const uint32_t n = br.Read(8) + 1;
  if (n < 2) return false;
  const uint32_t c = n == 256 ? 0 : ReadRunCount(br, n);
  uint8_t unary[256 + 255];
  if (!ReadUnaryNumbers(br, unary, n + c)) return false;
  uint8_t symbols[256];
  if (!ReadSymbolRuns(br, unary + n, c, n, symbols)) return false;
  uint32_t avg = 6, sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t h = k + unary[i];
    if (h > 15) return false;
    uint32_t v = br.Read(int(h)) + (1u << h) - (1u << k);
    const uint32_t half = avg >> 2;
    if (v <= 2 * half) v = uint32_t(ZigZagDecode(v) + int32_t(half));
    w.weight[symbols[i]] = v + 1;
    sum += v + 1;
    avg += std::min(v, 2 * half) - half;
  }
  return sum == (1u << log2_l);
}

// Builds the L entries of the decoding table.
void BuildTable(const Weights& w, int log2_l, Entry* table) {
  const uint32_t l = 1u << log2_l;
  uint32_t singles = 0;
  for (uint32_t weight : w.weight) singles += weight == 1;
  const uint32_t r = l - singles, q = r >> 2, rem = r & 3;
  uint32_t lane_next[4];
  lane_next[0] = 0;
  lane_next[1] = lane_next[0] + q + (rem >= 1);
  lane_next[2] = lane_next[1] + q + (rem >= 2);
  lane_next[3] = lane_next[2] + q + (rem == 3);
  uint32_t single_next = r, cum = 0;
  for (uint32_t sym = 0; sym < 256; ++sym) {
    const uint32_t weight = w.weight[sym];
    if (weight == 1) {
      table[single_next++] = {l - 1, uint8_t(log2_l), uint8_t(sym), 0};
      continue;
    }
    if (weight == 0) continue;
    uint32_t x = weight;
    for (uint32_t lane = 0; lane < 4; ++lane) {
      // Entries i with (cum + i) mod 4 == lane.
      const uint32_t first = (lane - cum) & 3;
      const uint32_t n = (weight + 3 - first) >> 2;
      for (uint32_t i = 0; i < n; ++i, ++x) {
        const uint32_t nbits = uint32_t(log2_l) - (31 - __builtin_clz(x));
        table[lane_next[lane]++] = {(1u << nbits) - 1, uint8_t(nbits), uint8_t(sym), uint16_t((x << nbits) - l)};
      }
    }
    cum += weight;
  }
  // The weights add up to L, so the lanes fill exactly and meet the singles.
  assert(lane_next[3] == r && single_next == l);
}

// One step of a state: output its symbol and move to base + nbits bits.
inline uint8_t Step(uint32_t& state, const Entry* table, LsbBitStream& s) {
  const Entry e = table[state];
  state = e.base + (uint32_t(s.bits) & e.mask);
  s.bits >>= e.nbits;
  s.count -= e.nbits;
  return e.symbol;
}

// The fast loop's step, which leaves the stream's count lazy
// (RefillForward64Lazy): the count drops by the entry's upper half, whose
// low byte is nbits. On x86-64 it is a fixed sequence of instructions:
// left to itself the compiler copies the entry around for each field and
// spills across the five states. (Not under AddressSanitizer, which sees
// no access inside an asm statement.)
#if TESS_X86_ASM
#define TESS_TANS_STEP(st, s, dst)                                                                     \
  do {                                                                                                 \
    uint64_t m_;                                                                                       \
    __asm__(                                                                                           \
        "movl (%[tab],%[state],8), %k[m]\n\t"                                                          \
        "movl 4(%[tab],%[state],8), %%ecx\n\t"                                                         \
        "movzwl 6(%[tab],%[state],8), %k[state]\n\t"                                                   \
        "andq %[bits], %[m]\n\t"                                                                       \
        "shrq %%cl, %[bits]\n\t"                                                                       \
        "subq %%rcx, %[count]\n\t"                                                                     \
        "shrl $8, %%ecx\n\t"                                                                           \
        "movb %%cl, %[out]\n\t"                                                                        \
        "addl %k[m], %k[state]"                                                                        \
        : [state] "+r"(st), [bits] "+r"(s.bits), [count] "+r"(s.count), [m] "=&r"(m_), [out] "=m"(dst) \
        : [tab] "r"(table), "m"(*reinterpret_cast<const Entry(*)[kMaxTableSize]>(table))               \
        : "rcx", "cc");                                                                                \
  } while (0)
#else
#define TESS_TANS_STEP(st, s, dst)               \
  do {                                           \
    const Entry e_ = table[st];                  \
    st = e_.base + (uint32_t(s.bits) & e_.mask); \
    s.bits >>= e_.nbits;                         \
    s.count -= e_.nbits;                         \
    dst = e_.symbol;                             \
  } while (0)
#endif

// Decodes the output from the coded data [data, src_end) with the built
// table; returns whether the two streams meet exactly. One body, compiled
// for the baseline and again for AVX2 and BMI2 (cpu_path.h).
inline bool DecodeStates(const uint8_t* data, const uint8_t* src_end, uint8_t* out, size_t n, const Entry* table,
                         int log2_l) {
  LsbBitStream fwd, bwd;
  fwd.p = data;
  bwd.p = src_end;
  uint32_t state[5];
  RefillForwardCareful(fwd, src_end);
  RefillBackwardCareful(bwd, data);
  state[0] = fwd.Take(log2_l);
  state[1] = bwd.Take(log2_l);
  state[2] = fwd.Take(log2_l);
  state[3] = bwd.Take(log2_l);
  RefillForwardCareful(fwd, src_end);
  state[4] = fwd.Take(log2_l);

  const size_t coded = n - 5;
  uint8_t* op = out;
  uint8_t* const coded_end = out + coded;

  // Fast loop: ten symbols per iteration, five from each stream, with one
  // 64-bit refill per stream (at least 56 bits, five codes need at most
  // 55). A refill advances a stream by at most 7 bytes and loads 8, so the
  // forward stream's loads stay in the data for
  // (src_end - p - 8) / 7 + 1 iterations and the backward stream's for
  // (p - data - 8) / 7 + 1.
  // The states live in locals here: as an array indexed in the tail they
  // would be kept in memory. The loop leaves the counts lazy (see
  // TESS_TANS_STEP).
  uint64_t s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3], s4 = state[4];
  for (;;) {
    const ptrdiff_t fwd_room = src_end - fwd.p, bwd_room = bwd.p - data;
    if (coded_end - op < 10 || fwd_room < 8 || bwd_room < 8) break;
    size_t k = size_t(coded_end - op) / 10;
    k = std::min(k, size_t((fwd_room - 8) / 7 + 1));
    k = std::min(k, size_t((bwd_room - 8) / 7 + 1));
    do {
      RefillForward64Lazy(fwd);
      RefillBackward64Lazy(bwd);
      TESS_TANS_STEP(s0, fwd, op[0]);
      TESS_TANS_STEP(s1, fwd, op[1]);
      TESS_TANS_STEP(s2, fwd, op[2]);
      TESS_TANS_STEP(s3, fwd, op[3]);
      TESS_TANS_STEP(s4, fwd, op[4]);
      TESS_TANS_STEP(s0, bwd, op[5]);
      TESS_TANS_STEP(s1, bwd, op[6]);
      TESS_TANS_STEP(s2, bwd, op[7]);
      TESS_TANS_STEP(s3, bwd, op[8]);
      TESS_TANS_STEP(s4, bwd, op[9]);
      op += 10;
    } while (--k);
  }
  state[0] = uint32_t(s0), state[1] = uint32_t(s1), state[2] = uint32_t(s2), state[3] = uint32_t(s3),
  state[4] = uint32_t(s4);
  fwd.count &= 63;
  bwd.count &= 63;

  // Careful tail: one symbol at a time from the position the loop left,
  // which is a multiple of ten.
  for (size_t j = size_t(op - out); j < coded; ++j) {
    if (j % 10 < 5) {
      RefillForwardCareful(fwd, src_end);
      out[j] = Step(state[j % 5], table, fwd);
    } else {
      RefillBackwardCareful(bwd, data);
      out[j] = Step(state[j % 5], table, bwd);
    }
  }

  for (int i = 0; i < 5; ++i) {
    if (state[i] > 255) return false;
    out[coded + i] = uint8_t(state[i]);
  }
  const size_t used = fwd.UsedBytes(size_t(fwd.p - data)) + bwd.UsedBytes(size_t(src_end - bwd.p));
  return used == size_t(src_end - data);
}

__attribute__((noinline)) bool DecodeStatesBaseline(const uint8_t* data, const uint8_t* src_end, uint8_t* out, size_t n,
                                                    const Entry* table, int log2_l) {
  return DecodeStates(data, src_end, out, n, table, log2_l);
}

#if TESS_CPU_AVX2_PATH
TESS_CPU_AVX2 __attribute__((noinline)) bool DecodeStatesAvx2(const uint8_t* data, const uint8_t* src_end, uint8_t* out,
                                                              size_t n, const Entry* table, int log2_l) {
  return DecodeStates(data, src_end, out, n, table, log2_l);
}
#endif

}  // namespace

int32_t DecodeTansArray(const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end, uint8_t* scratch,
                        uint8_t* scratch_end) {
  const size_t payload_size = size_t(src_end - src);
  const size_t n = size_t(out_end - out);
  if (payload_size < 8 || n < 5) return -1;

  MsbBitReader br(src, src_end);
  if (br.ReadBit() != 0) return -1;
  const int log2_l = kMinLog2 + int(br.Read(2));
  const uint32_t l = 1u << log2_l;
  Weights w;
  const bool ok = br.ReadBit() == 0 ? ReadSparseWeights(br, log2_l, w) : ReadRunWeights(br, log2_l, w);
  if (!ok) return -1;
  const size_t header_size = size_t(br.BytesUsed());
  if (header_size >= payload_size) return -1;
  const uint8_t* data = src + header_size;

  // The table: 8 bytes per entry at a 16-byte aligned place in scratch.
  uint8_t* table_at = scratch + ((16 - (reinterpret_cast<uintptr_t>(scratch) & 15)) & 15);
  if (table_at > scratch_end || size_t(scratch_end - table_at) < l * sizeof(Entry)) return -1;
  Entry* table = reinterpret_cast<Entry*>(table_at);
  BuildTable(w, log2_l, table);

#if TESS_CPU_AVX2_PATH
  if (ProcessCpuPath() == CpuPath::kAvx2)
    return DecodeStatesAvx2(data, src_end, out, n, table, log2_l) ? int32_t(payload_size) : -1;
#endif
  return DecodeStatesBaseline(data, src_end, out, n, table, log2_l) ? int32_t(payload_size) : -1;
}

}  // namespace tess
