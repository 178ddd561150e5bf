/*
 * Carves one uninitialized allocation into the slice's stream buffers, in the order and with the
 * capacities the header lists. Each cursor is pointed at the start of its buffer and the counters
 * are reset. The halves are the first 64 KiB and the rest; for example, n=100000 gives 65536 and
 * 34464.
 */
#include "codec/encode/kestrel/kestrel_streams.h"

#include <algorithm>

namespace tess {

bool InitKestrelStreams(KestrelStreams& s, const uint8_t* source, uint32_t n, bool delta_literals,
                        uint8_t* external_literals) {
  const size_t lit_cap = size_t(n) + 8;
  // The total is the sum of the carved capacities. The fixed parts 8 (literals), 8 (tokens) and
  // 256 (lengths) add up to 272, and the delta area is added only when requested.
  const size_t total = n / 29 + n + n / 2 + 2 * (n / 3) + 4 * (n / 8) + 272 + (delta_literals ? lit_cap : 0);
  // Every stream is written before it is read: no need to clear it.
  s.storage = HeapArray<uint8_t>::Uninitialized(total);
  if (!s.storage) return false;
  uint8_t* p = s.storage.data();
  s.literals = p;
  p += lit_cap;
  // The literal area is reserved even when the stream lives outside, so the later buffers keep the
  // same offsets.
  if (external_literals) s.literals = external_literals;
  s.delta_literals = nullptr;
  if (delta_literals) {
    s.delta_literals = p;
    p += lit_cap;
  }
  s.tokens = p;
  p += n / 2 + 8;
  s.near_offsets = p;
  p += 2 * (n / 3);
  s.far_offsets = p;
  p += 4 * (n / 8);
  s.lengths = p;
  p += n / 29 + 256;
  s.buffers_end = p;

  s.lit_cursor = s.literals;
  s.delta_cursor = s.delta_literals;
  s.token_cursor = s.tokens;
  s.near_cursor = s.near_offsets;
  s.far_cursor = s.far_offsets;
  s.length_cursor = s.lengths;
  s.long_token_count = 0;
  s.far_count = 0;
  s.far_counts[0] = s.far_counts[1] = 0;
  s.half_sizes[0] = std::min<uint32_t>(n, 0x10000);
  s.half_sizes[1] = n - s.half_sizes[0];
  s.half_start = 0;
  s.first_half_tokens = 0;
  s.source = source;
  s.n = n;
  return true;
}

}  // namespace tess
