// The streams a Kestrel parse fills for one slice of n bytes, before they are
// assembled into the slice payload: literals (and delta literals), token
// bytes, 16-bit near offsets, far offsets, and length values.
//
// All buffers come from one allocation, carved in this order with these
// capacities (integer divisions):
//   literals        n + 8        (8-byte over-writes per short token)
//   delta literals  n + 8        (only when the codec codes them)
//   tokens          n / 2 + 8
//   near offsets    2 * (n / 3)
//   far offsets     4 * (n / 8)
//   lengths         n / 29 + 256
#pragma once

#include <cstdint>

#include "codec/common/heap_array.h"

namespace tess {

struct KestrelStreams {
  HeapArray<uint8_t> storage;

  uint8_t* literals = nullptr;  // start of the literal stream
  uint8_t* lit_cursor = nullptr;
  uint8_t* delta_literals = nullptr;  // null when the codec has none
  uint8_t* delta_cursor = nullptr;
  uint8_t* tokens = nullptr;
  uint8_t* token_cursor = nullptr;
  uint8_t* near_offsets = nullptr;  // 16-bit little-endian values
  uint8_t* near_cursor = nullptr;
  uint8_t* far_offsets = nullptr;  // 3- or 4-byte values
  uint8_t* far_cursor = nullptr;
  uint8_t* lengths = nullptr;
  uint8_t* length_cursor = nullptr;
  uint8_t* buffers_end = nullptr;  // end of the allocation

  uint32_t long_token_count = 0;    // tokens 0x00-0x17 written
  uint32_t far_count = 0;           // far offsets written in the half being parsed
  uint32_t far_counts[2] = {0, 0};  // saved after each half
  uint32_t half_sizes[2] = {0, 0};
  uint32_t half_start = 0;  // 0 or 0x10000
  uint32_t first_half_tokens = 0;

  const uint8_t* source = nullptr;  // the slice
  uint32_t n = 0;

  uint32_t literal_count() const { return uint32_t(lit_cursor - literals); }
  uint32_t token_count() const { return uint32_t(token_cursor - tokens); }
  uint32_t near_count() const { return uint32_t(near_cursor - near_offsets) / 2; }
};

// Sets up the streams for the n bytes at source. With external_literals the
// literal stream is placed there (the raw variant writes it straight into the
// output) instead of in the allocation. Returns false when memory cannot be
// had.
bool InitKestrelStreams(KestrelStreams& s, const uint8_t* source, uint32_t n, bool delta_literals,
                        uint8_t* external_literals);

}  // namespace tess
