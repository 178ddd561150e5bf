/*
 * Prepares and feeds a slice's decoding. StartSlice either copies the slice's leading raw bytes or
 * checks that the slice lies far enough into the window. SliceScratchStretch bounds the scratch
 * stretch that sits behind the tables. DecodeSliceArray then decodes byte arrays one after another
 * into that stretch, advancing its cursor, or leaves stored arrays in the payload. Take hands out
 * aligned pieces of the same stretch.
 */
#include "codec/decode/lz/slice_streams.h"

#include <algorithm>
#include <cstring>

#include "codec/decode/entropy/byte_array.h"

namespace tess {

uint8_t* SliceScratch::Take(size_t size, size_t align) {
  // Rounds cur up to the alignment; for example, 0x1003 with align 16 gives 0x1010.
  uintptr_t p = (uintptr_t(cur) + align - 1) & ~uintptr_t(align - 1);
  // Testing size against end - p instead of p + size against end keeps the sum from overflowing.
  if (p > uintptr_t(end) || size > uintptr_t(end) - p) return nullptr;
  cur = reinterpret_cast<uint8_t*>(p) + size;
  return reinterpret_cast<uint8_t*>(p);
}

bool StartSlice(const LzDecodeArgs& a, const uint8_t*& ip, uint8_t*& op) {
  if (a.out == a.window) {
    if (size_t(a.out_end - a.out) < kSliceInitialBytes || size_t(a.src_end - ip) < kSliceInitialBytes) return false;
    std::memcpy(op, ip, kSliceInitialBytes);
    op += kSliceInitialBytes;
    ip += kSliceInitialBytes;
    return true;
  }
  // A later slice needs no raw bytes, only enough written output behind it.
  return size_t(a.out - a.window) >= kSliceInitialDistance;
}

bool SliceScratchStretch(const LzDecodeArgs& a, size_t per_byte, size_t slack, size_t limit, size_t table_bytes,
                         SliceScratch* out) {
  const size_t n = size_t(a.out_end - a.out);
  const size_t stretch_end = std::min({per_byte * n + slack, limit, size_t(a.scratch_end - a.scratch)});
  if (stretch_end < table_bytes) return false;
  *out = SliceScratch{a.scratch + table_bytes, a.scratch + stretch_end};
  return true;
}

int32_t DecodeSliceArray(const uint8_t* ip, const uint8_t* src_end, size_t capacity, bool force_copy,
                         SliceScratch& scratch, ByteSpan* out) {
  if (ip >= src_end) return -1;
  // Whatever lands in scratch must fit in what is left of the stretch; a
  // stored array read in place is bounded by the payload alone.
  const bool in_place = ((ip[0] >> 4) & 7) == 0 && !force_copy;
  if (!in_place) capacity = std::min(capacity, size_t(scratch.end - scratch.cur));
  capacity = std::min<size_t>(capacity, INT32_MAX);

  uint8_t* dst = scratch.cur;
  int32_t decoded = 0;
  int32_t used = DecodeByteArray(&dst, ip, src_end, &decoded, int32_t(capacity), force_copy, scratch.cur, scratch.end);
  if (used < 0 || decoded < 0 || size_t(decoded) > capacity) return -1;
  // The cursor claims the decoded bytes only when dst was left pointing at it.
  if (dst == scratch.cur) scratch.cur += decoded;
  out->data = dst;
  out->size = size_t(decoded);
  return used;
}

}  // namespace tess
