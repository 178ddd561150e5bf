// Huffman byte arrays (types 2 and 4): a code-length table, then the coded
// symbols in three interleaved bit streams, or in two halves of three.
#pragma once

#include <cstdint>

#include "codec/encode/entropy/byte_histogram.h"
#include "codec/encode/entropy/huffman_code_lengths.h"
#include "codec/encode/entropy/huffman_table.h"

namespace tess {

// Writes the payload (no array header) of the n = src_len bytes at src, whose
// histogram is given, at dst and returns its length, or -1 when it cannot
// beat *cost or does not fit in [dst, dst_end). On success *cost becomes the
// payload length plus the time term (which includes 5 bytes for the array
// header). *type_out receives 2 or 4 in every case.
//
// Callers give it at least 32 bytes with at least two distinct values.
int32_t EncodeHuffmanArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                           const ByteHistogram& histogram, float speed_tradeoff, float* cost, int32_t* type_out,
                           uint32_t entropy_flags, int32_t level);

// A Huffman array priced to the byte but not written yet: what writing it
// needs.
struct HuffmanPlan {
  HuffmanCodeLengths hl;
  uint8_t table[kHuffmanTableScratchSize];
  int32_t table_len;
  bool six;
  int32_t first_half;  // symbols in the first group (all of them in the three-stream form)
  int32_t len;         // the payload length
  // The price the bar is tested against (the time term plus the estimated
  // length): the plan beats a lower bar B exactly when bar_cost < B.
  float bar_cost;
};

// EncodeHuffmanArray without the writing: the same checks, the same result
// and *cost, but nothing is stored at dst; `plan` receives what
// WriteHuffmanArray needs. A method choice prices every candidate this way
// and writes only the winner.
int32_t PlanHuffmanArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                         const ByteHistogram& histogram, float speed_tradeoff, float* cost, int32_t* type_out,
                         uint32_t entropy_flags, int32_t level, HuffmanPlan* plan);

// Writes the payload of a successful PlanHuffmanArray of the same source at
// the same dst and returns its length (plan->len), or -1 when a work area
// cannot be allocated.
int32_t WriteHuffmanArray(HuffmanPlan* plan, uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len);

}  // namespace tess
