// Huffman arrays.
//
// The code is limited to 11 bits. The six-stream form (two independent
// halves sharing the table, type 4) decodes faster than the three-stream form
// (type 2) on long arrays; it is taken when its time saving, priced with
// `speed_tradeoff`, outweighs its 6.3125 extra byte-equivalents.
//
// Before anything is written the encoder prices the result twice: first from
// the exact number of code bits plus 13 bytes of stream overhead, then again
// with the exact table size. Either price failing the bar ends the attempt.
// A method choice that may still find something cheaper prices the array to
// the byte instead (PlanHuffmanArray: each stream's bits summed over its
// symbols) and writes it only if it stays the cheapest.
//
// Stream layout of one group of n symbols in a region [r, r_end):
//   r[0..1]   byte length of stream 1, little-endian
//   stream 1  symbols 0, 3, 6, ...   written forward from r + 2
//   stream 3  symbols 2, 5, 8, ...   written forward in a side buffer
//   stream 2  symbols 1, 4, 7, ...   written backward from r_end
// Each stream gathers codes least significant bit first and stores 32 bits
// at a time once it holds 32 or more after a group of three symbols (forward
// streams as little-endian words going up, the backward stream as big-endian
// words going down), and its last bits a byte at a time. At the end stream 3
// is copied behind stream 1 and stream 2 moved behind stream 3.
#include "codec/encode/entropy/huffman_encoder.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <new>

#include "codec/common/mem.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/huffman_code_lengths.h"
#include "codec/encode/entropy/huffman_table.h"
#include "codec/encode/entropy/time_models.h"

namespace tess {
namespace {

// A group's stream 3 gets at most n / 3 codes of at most 11 bits.
int32_t Stream3Capacity(int32_t n) { return (n * 11 + 23) / 24 + 8; }

// Stream 1 carries its length in 16 bits. A third of the symbols at 11 bits
// stays below 0x10000 bytes for up to this many symbols; longer groups are
// counted exactly.
constexpr int32_t kStream1SafeSymbols = (0xFFFF * 8 / 11) * 3;

bool Stream1Fits(const uint8_t* src, int32_t n, const uint8_t* lengths) {
  if (n <= kStream1SafeSymbols) return true;
  uint64_t bits = 0;
  for (int32_t j = 0; j < n; j += 3) bits += lengths[src[j]];
  return (bits + 7) / 8 <= 0xFFFF;
}

// The length of a three-stream group of the n symbols at src: 2 bytes of
// stream 1's length and each stream's bits rounded up to whole bytes (the
// streams take symbols 0, 3, 6, ..., then 1, 4, 7, ..., then 2, 5, 8, ...).
// *fits becomes false when stream 1 is too long for its 16-bit length.
int64_t ThreeStreamLength(const uint8_t* src, int32_t n, const uint8_t* lengths, bool* fits) {
  uint64_t b1 = 0, b2 = 0, b3 = 0;
  int32_t j = 0;
  for (; n - j >= 3; j += 3) {
    b1 += lengths[src[j]];
    b2 += lengths[src[j + 1]];
    b3 += lengths[src[j + 2]];
  }
  if (j < n) b1 += lengths[src[j]];
  if (j + 1 < n) b2 += lengths[src[j + 1]];
  if ((b1 + 7) / 8 > 0xFFFF) *fits = false;
  return int64_t(2 + (b1 + 7) / 8 + (b2 + 7) / 8 + (b3 + 7) / 8);
}

struct StreamState {
  uint64_t bits = 0;
  int32_t count = 0;
  void Add(uint32_t code, uint32_t len) {
    bits |= uint64_t(code) << count;
    count += int32_t(len);
  }
};

// Codes n symbols as one three-stream group in [dst, dst_end) and returns the
// group's length. `side` holds Stream3Capacity(n) bytes.
int32_t EncodeThreeStreams(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t n, const HuffmanCodeLengths& hl,
                           uint8_t* side) {
  uint8_t* op1 = dst + 2;
  uint8_t* op2 = dst_end;
  uint8_t* op3 = side;
  StreamState s1, s2, s3;
  int32_t j = 0;
  for (; n - j >= 3; j += 3) {
    s1.Add(hl.codes[src[j]], hl.lengths[src[j]]);
    s2.Add(hl.codes[src[j + 1]], hl.lengths[src[j + 1]]);
    s3.Add(hl.codes[src[j + 2]], hl.lengths[src[j + 2]]);
    if (s1.count >= 32) {
      StoreLE32(op1, uint32_t(s1.bits));
      op1 += 4;
      s1.bits >>= 32;
      s1.count -= 32;
    }
    if (s2.count >= 32) {
      op2 -= 4;
      StoreBE32(op2, uint32_t(s2.bits));
      s2.bits >>= 32;
      s2.count -= 32;
    }
    if (s3.count >= 32) {
      StoreLE32(op3, uint32_t(s3.bits));
      op3 += 4;
      s3.bits >>= 32;
      s3.count -= 32;
    }
  }
  if (j < n) s1.Add(hl.codes[src[j]], hl.lengths[src[j]]);
  if (j + 1 < n) s2.Add(hl.codes[src[j + 1]], hl.lengths[src[j + 1]]);
  for (; s1.count > 0; s1.count -= 8, s1.bits >>= 8) *op1++ = uint8_t(s1.bits);
  for (; s2.count > 0; s2.count -= 8, s2.bits >>= 8) *--op2 = uint8_t(s2.bits);
  for (; s3.count > 0; s3.count -= 8, s3.bits >>= 8) *op3++ = uint8_t(s3.bits);

  const int32_t len1 = int32_t(op1 - (dst + 2));
  const int32_t len2 = int32_t(dst_end - op2);
  const int32_t len3 = int32_t(op3 - side);
  StoreLE16(dst, uint32_t(len1));
  std::memcpy(op1, side, size_t(len3));
  std::memmove(op1 + len3, op2, size_t(len2));
  return 2 + len1 + len2 + len3;
}

}  // namespace

namespace {

// The checks and the table that precede the coded data, shared by the
// writing encoder and the pricing one: false when the array cannot beat
// *cost or fit. Fills plan (but for len) and *time_cost.
bool PrepareHuffmanArray(uint8_t* dst, uint8_t* dst_end, int32_t src_len, const ByteHistogram& histogram,
                         float speed_tradeoff, const float* cost, int32_t* type_out, uint32_t entropy_flags,
                         int32_t level, HuffmanPlan* plan, float* time_cost) {
  HuffmanCodeLengths& hl = plan->hl;
  BuildHuffmanLengths(&hl, histogram, uint32_t(src_len), kHuffmanMaxCodeLength, level >= 6);
  const int32_t num_syms = int32_t(hl.num_syms);

  const float time3 = TimeHuffman3(src_len, num_syms);
  const float time6 = TimeHuffman6(src_len, num_syms);
  const bool six = (entropy_flags & kEntropyHuffmanSixStreams) && (time6 - time3) * speed_tradeoff + 6.3125f < 0.0f;
  *type_out = six ? 4 : 2;
  *time_cost = (six ? time6 : time3) * speed_tradeoff + 5.0f;

  uint64_t estimate = 0;
  if (num_syms > 1) {
    uint64_t bits = 0;
    for (uint32_t s = 0; s <= hl.last_sym; s++) bits += uint64_t(histogram.count[s]) * hl.lengths[s];
    estimate = (bits + 7) / 8 + 13;
    if (*time_cost + float(estimate) >= *cost) return false;
  }

  const int32_t table_len = WriteHuffmanTable(hl, entropy_flags, plan->table);
  const uint64_t total = uint64_t(table_len) + estimate;
  if (*time_cost + float(total) >= *cost || total + 8 >= uint64_t(dst_end - dst)) return false;
  plan->table_len = table_len;
  plan->six = six;
  plan->first_half = six ? (src_len + 1) / 2 : src_len;
  plan->len = -1;
  plan->bar_cost = *time_cost + float(total);
  return true;
}

}  // namespace

int32_t PlanHuffmanArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                         const ByteHistogram& histogram, float speed_tradeoff, float* cost, int32_t* type_out,
                         uint32_t entropy_flags, int32_t level, HuffmanPlan* plan) {
  float time_cost;
  if (!PrepareHuffmanArray(dst, dst_end, src_len, histogram, speed_tradeoff, cost, type_out, entropy_flags, level, plan,
                           &time_cost))
    return -1;
  const int32_t first_half = plan->first_half;
  int64_t written = plan->table_len;
  if (plan->hl.num_syms > 1) {
    bool fits = true;
    written += ThreeStreamLength(src, first_half, plan->hl.lengths, &fits);
    if (plan->six) written += 3 + ThreeStreamLength(src + first_half, src_len - first_half, plan->hl.lengths, &fits);
    if (!fits) return -1;
  }
  plan->len = int32_t(written);
  *cost = time_cost + float(written);
  return int32_t(written);
}

int32_t WriteHuffmanArray(HuffmanPlan* plan, uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len) {
  HuffmanCodeLengths& hl = plan->hl;
  const int32_t first_half = plan->first_half;
  std::unique_ptr<uint8_t[]> side;
  if (hl.num_syms > 1) {
    side.reset(new (std::nothrow) uint8_t[size_t(Stream3Capacity(first_half))]);
    if (!side) return -1;
  }
  std::memcpy(dst, plan->table, size_t(plan->table_len));
  uint8_t* op = dst + plan->table_len;
  if (hl.num_syms > 1) {
    BuildHuffmanCodes(&hl);
    if (plan->six) {
      const int32_t first_len = EncodeThreeStreams(op + 3, dst_end, src, first_half, hl, side.get());
      StoreLE24(op, uint32_t(first_len));
      op += 3 + first_len;
      op += EncodeThreeStreams(op, dst_end, src + first_half, src_len - first_half, hl, side.get());
    } else {
      op += EncodeThreeStreams(op, dst_end, src, src_len, hl, side.get());
    }
  }
  assert(plan->len < 0 || op - dst == plan->len);
  return int32_t(op - dst);
}

int32_t EncodeHuffmanArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                           const ByteHistogram& histogram, float speed_tradeoff, float* cost, int32_t* type_out,
                           uint32_t entropy_flags, int32_t level) {
  // Written at once: the writing gives the exact length.
  HuffmanPlan plan;
  float time_cost;
  if (!PrepareHuffmanArray(dst, dst_end, src_len, histogram, speed_tradeoff, cost, type_out, entropy_flags, level,
                           &plan, &time_cost))
    return -1;
  if (plan.hl.num_syms > 1 && (!Stream1Fits(src, plan.first_half, plan.hl.lengths) ||
                               !Stream1Fits(src + plan.first_half, src_len - plan.first_half, plan.hl.lengths)))
    return -1;
  const int32_t written = WriteHuffmanArray(&plan, dst, dst_end, src, src_len);
  if (written < 0) return -1;
  *cost = time_cost + float(written);
  return written;
}

}  // namespace tess
