// Table forms.
//
// Sparse list: 8 bits of symbol count; one symbol: its 8 bits; otherwise a
// 3-bit width d of the length fields (enough for the longest length - 1),
// then (value << d) | (length - 1) in d + 8 bits per used value, ascending.
//
// Run-coded lengths: every length x is predicted from a running average
// pred (starting at 32, four times the average length) and sent as the
// zig-zag of x - ((pred + 2) >> 2) in a Rice code of parameter k (0-3):
// z >> k zero bits, a one bit, the low k bits. The used and unused values
// alternate in runs from value 0 to 255, each run length m sent as m + 1 in
// an Elias-gamma-like field of 2 floor(log2((m - 1) / 2 + 1)) + 2 bits; the
// 3-bit head holds 2k plus whether value 0 starts a used run.
//
// Unary-prefixed lengths: the same prediction (the deltas accumulate into
// pred), all unary prefixes first, then the remainders, so that a decoder
// can read the prefixes by counting leading zeros. Symbols are given as a
// run list: the initial unused run (when nonzero), then used and unused run
// lengths alternately, leaving out the last used run and the final unused
// run (symbol_run_list.h).
#include "codec/encode/entropy/huffman_table.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "codec/encode/entropy/entropy_flags.h"
#include "codec/common/msb_bit_writer.h"
#include "codec/encode/entropy/symbol_run_list.h"

namespace tess {
namespace {

uint32_t FloorLog2(uint32_t v) { return v ? 31 - std::countl_zero(v) : 0; }
uint32_t ZigZag(int32_t d) { return d >= 0 ? uint32_t(2 * d) : uint32_t(-2 * d - 1); }

// The Rice parameter 0..3 that minimises the coded size of the z values
// counted in `hist`; ties go to the smaller parameter.
uint32_t BestRiceParameter(const uint32_t* hist, uint32_t buckets) {
  uint32_t best_k = 0;
  uint64_t best_bits = ~uint64_t(0);
  for (uint32_t k = 0; k < 4; k++) {
    uint64_t bits = 0;
    for (uint32_t v = 0; v < buckets; v++)
      if (hist[v]) bits += uint64_t(hist[v]) * (k + (v >> k) + 1);
    if (bits < best_bits) {
      best_bits = bits;
      best_k = k;
    }
  }
  return best_k;
}

void WriteSparseList(const HuffmanCodeLengths& hl, MsbBitWriter* w) {
  w->WriteAndFlush(0, 1);
  w->WriteAndFlush(hl.num_syms, 8);
  if (hl.num_syms == 1) {
    w->WriteAndFlush(hl.last_sym, 8);
    return;
  }
  const uint32_t d = hl.max_code_len_ <= 1 ? 0 : FloorLog2(hl.max_code_len_ - 1) + 1;
  w->WriteAndFlush(d, 3);
  for (uint32_t s = 0; s <= hl.last_sym; s++)
    if (hl.lengths[s]) w->WriteAndFlush((s << d) | (hl.lengths[s] - 1u), int(d + 8));
}

void WriteRunCodedLengths(const HuffmanCodeLengths& hl, MsbBitWriter* w) {
  auto next_z = [](uint32_t x, int32_t* pred) {
    const uint32_t z = ZigZag(int32_t(x) - ((*pred + 2) >> 2));
    *pred = int32_t(x) + ((3 * *pred + 2) >> 2);
    return z;
  };
  uint32_t hist[32] = {};
  int32_t pred = 32;
  for (uint32_t s = 0; s <= hl.last_sym; s++)
    if (hl.lengths[s]) hist[next_z(hl.lengths[s], &pred)]++;
  const uint32_t k = BestRiceParameter(hist, 32);

  w->WriteAndFlush(1, 1);
  bool used = hl.lengths[0] != 0;
  w->WriteAndFlush(uint32_t(used) + 2 * k, 3);
  pred = 32;
  for (uint32_t s = 0; s < 256; used = !used) {
    uint32_t e = s;
    while (e < 256 && (hl.lengths[e] != 0) == used) e++;
    const uint32_t num = e - s;
    assert(num >= 1);
    w->WriteAndFlush(num + 1, int(2 * FloorLog2((num - 1) / 2 + 1) + 2));
    if (used) {
      for (; s < e; s++) {
        const uint32_t z = next_z(hl.lengths[s], &pred);
        WriteUnary(w, z >> k);
        if (k) w->WriteAndFlush(z & ((1u << k) - 1), int(k));
      }
    }
    s = e;
  }
}

void WriteUnaryPrefixedLengths(const HuffmanCodeLengths& hl, MsbBitWriter* w) {
  uint32_t z_values[256], hist[21] = {};
  uint32_t num_z = 0;
  int32_t pred = 32;
  for (uint32_t s = 0; s < 256; s++) {
    if (!hl.lengths[s]) continue;
    const int32_t d = int32_t(hl.lengths[s]) - ((pred + 2) >> 2);
    pred += d;
    const uint32_t z = ZigZag(d);
    z_values[num_z++] = z;
    hist[z]++;
  }
  const uint32_t k = BestRiceParameter(hist, 21);
  SymbolRunList runs;
  BuildSymbolRunList(hl.lengths, &runs);

  w->WriteAndFlush(2, 2);
  w->WriteAndFlush(k, 2);
  w->WriteAndFlush(hl.num_syms - 1, 8);
  WriteSymbolRunCount(runs, w);
  for (uint32_t i = 0; i < num_z; i++) WriteUnary(w, z_values[i] >> k);
  WriteSymbolRunUnaryParts(runs, w);
  if (k) {
    for (uint32_t i = 0; i < num_z; i++) w->WriteAndFlush(z_values[i] & ((1u << k) - 1), int(k));
  }
  WriteSymbolRunValueParts(runs, w);
}

}  // namespace

int32_t WriteHuffmanTable(const HuffmanCodeLengths& hl, uint32_t entropy_flags, uint8_t* out) {
  MsbBitWriter w(out);
  if (hl.num_syms > 4 && (entropy_flags & kEntropyHuffmanTableUnary)) {
    WriteUnaryPrefixedLengths(hl, &w);
  } else {
    w.WriteAndFlush(0, 1);
    if (hl.num_syms <= 4)
      WriteSparseList(hl, &w);
    else
      WriteRunCodedLengths(hl, &w);
  }
  w.Flush();
  return w.Length();
}

}  // namespace tess
