/*
 * Turns a 256-entry presence mask into the run entries of the shared symbol list and writes its
 * bit fields; the list is built once, then the count, all unary exponents and all value parts are
 * written in that order, with other fields allowed between them.
 */
#include "codec/encode/entropy/symbol_run_list.h"

#include <algorithm>
#include <bit>

namespace tess {
namespace {

uint32_t FloorLog2(uint32_t v) { return v ? 31 - std::countl_zero(v) : 0; }

}  // namespace

void BuildSymbolRunList(const uint8_t (&present)[256], SymbolRunList* list) {
  // runs[0] is the initial absent run, then present and absent runs
  // alternately (the final absent run may be 0).
  uint32_t runs[257 + 2];
  uint32_t num_runs = 0, num_syms = 0;
  uint32_t s = 0;
  while (s < 256 && !present[s]) s++;
  runs[num_runs++] = s;
  while (s < 256) {
    uint32_t start = s;
    while (s < 256 && present[s]) s++;
    runs[num_runs++] = s - start;
    num_syms += s - start;
    start = s;
    while (s < 256 && !present[s]) s++;
    runs[num_runs++] = s - start;
  }
  list->num_syms = num_syms;
  list->num_entries = 0;
  // With all 256 values present nothing is sent, so the list stays empty.
  if (num_syms > 255) return;
  if (runs[0]) list->entries[list->num_entries++] = {runs[0] + 1, 1};
  const uint32_t present_runs = (num_runs - 1) / 2;
  // For present values 3-5 and 10 the runs are 3, 3, 4, 1, 245, two present runs, giving entries
  // {4,1}, {3,0}, {5,1}; the last present run 1 and the final absent run 245 are left out.
  for (uint32_t r = 1; r + 2 < 2 * present_runs; r += 2) {
    list->entries[list->num_entries++] = {runs[r], 0};
    list->entries[list->num_entries++] = {runs[r + 1] + 1, 1};
  }
}

void WriteUnary(MsbBitWriter* w, uint32_t u) {
  while (u > 23) {
    w->WriteAndFlush(0, 24);
    u -= 24;
  }
  // Writes u zeros and the closing one in u + 1 bits, so no single write is longer than 24 bits.
  w->WriteAndFlush(1, int(u + 1));
}

void WriteSymbolRunCount(const SymbolRunList& list, MsbBitWriter* w) {
  if (list.num_syms >= 256) return;
  const uint32_t m = 2 * std::min(list.num_syms, 257 - list.num_syms);
  const uint32_t c = FloorLog2(m - 1);
  // Truncated binary over m values: the first u take c bits, the rest go out as value + u in c + 1
  // bits. For 3 symbols m = 6, c = 2, u = 2: counts 0-1 take 2 bits, 2-5 go out as 4-7 in 3 bits.
  const uint32_t u = (2u << c) - m;
  if (list.num_entries < u)
    w->WriteAndFlush(list.num_entries, int(c));
  else
    w->WriteAndFlush(list.num_entries + u, int(c + 1));
}

void WriteSymbolRunUnaryParts(const SymbolRunList& list, MsbBitWriter* w) {
  for (uint32_t i = 0; i < list.num_entries; i++)
    WriteUnary(w, FloorLog2(list.entries[i].c >> list.entries[i].offset));
}

void WriteSymbolRunValueParts(const SymbolRunList& list, MsbBitWriter* w) {
  for (uint32_t i = 0; i < list.num_entries; i++) {
    const SymbolRunList::Entry& e = list.entries[i];
    // bits is the position of the top one bit of c, so the mask drops that bit, which the unary
    // exponent implies: an absent run of 4 has c = 5, exponent 1 and value bits 01.
    const uint32_t bits = FloorLog2(e.c >> e.offset) + e.offset;
    w->WriteAndFlush(e.c & ((1u << bits) - 1), int(bits));
  }
}

}  // namespace tess
