// The list of present symbols shared by the unary-prefixed Huffman table and
// the run form of the tANS weight table.
//
// The present byte values are sent as runs: the initial absent run (only
// when nonzero), then present and absent run lengths alternately, leaving out
// the last present run and the final absent run, which follow from the
// symbol count. Each entry is a unary exponent e and a value part: a present
// run r is sent as c = r with e = floor(log2(c)) and e value bits, an absent
// run r as c = r + 1 with one offset bit, e = floor(log2(c >> 1)) and e + 1
// value bits. The number of entries goes first as a truncated binary number
// over 0 .. 2 min(n, 257 - n) - 1 (nothing when all 256 values are present).
#pragma once

#include <cstdint>

#include "codec/common/msb_bit_writer.h"

namespace tess {

struct SymbolRunList {
  struct Entry {
    uint32_t c;
    uint32_t offset;  // 1 for absent runs, 0 for present runs
  };
  uint32_t num_syms;     // present byte values
  uint32_t num_entries;  // entries sent
  Entry entries[257];
};

// Builds the list for the byte values whose `present` entry is nonzero.
void BuildSymbolRunList(const uint8_t (&present)[256], SymbolRunList* list);

// u zero bits and a one bit; long runs of zeros go out 24 at a time.
void WriteUnary(MsbBitWriter* w, uint32_t u);

// The truncated binary number of entries (nothing with 256 symbols).
void WriteSymbolRunCount(const SymbolRunList& list, MsbBitWriter* w);
// The unary exponents of all entries.
void WriteSymbolRunUnaryParts(const SymbolRunList& list, MsbBitWriter* w);
// The value parts of all entries.
void WriteSymbolRunValueParts(const SymbolRunList& list, MsbBitWriter* w);

}  // namespace tess
