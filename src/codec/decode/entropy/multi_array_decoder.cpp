// Multi-arrays: several output arrays from one payload.
//
// Byte 0 has bit 7 set; its low 6 bits are s, the number of source arrays.
//
//   s = 0   the output arrays follow as plain byte arrays, one per output.
//   s > 0   s source arrays (any type), decoded one after another into
//           scratch; a 16-bit little-endian control word q (bit 15: index
//           coding, bits 0-13: size of the length bit streams); the interval
//           index array of t bytes; then either
//             q bit 15 set:   each index byte also holds a length width in
//                             its high nibble, t lengths (terminators too),
//             q bit 15 clear: a width array of t - m bytes (widths <= 16),
//                             t - m lengths;
//           and last the length bit streams: two MSB-first streams, forward
//           from the start of the region and backward from its end, holding
//           lengths 0, 2, 4, ... and 1, 3, 5, ... A length of width w is
//           2^w plus the next w bits.
//
// Outputs are assembled by walking the indexes: index 0 ends the current
// output, index i (1 to s) appends the next length's worth of bytes from the
// front of source array i. The last index must be 0, and every index, every
// length and every source byte must be used.
#include <algorithm>
#include <climits>
#include <cstring>

#include "codec/common/mem.h"
#include "codec/common/msb_bit_reader.h"
#include "codec/decode/entropy/byte_array.h"

namespace tess {
namespace {

constexpr uint32_t kMaxSources = 0x3F;
constexpr size_t kScratchReserve = 0xC000;  // kept free behind an output region placed in scratch
constexpr uint32_t kMaxLengthWidth = 16;

int32_t Capacity(const uint8_t* p, const uint8_t* end) {
  return int32_t(std::min<std::ptrdiff_t>(end - p, INT32_MAX));
}

// Decodes the next byte array at *sp in scratch (stored arrays stay in the
// source unless force_copy). Advances *sp past bytes placed there; returns
// the source bytes used or -1.
int32_t DecodeIntoScratch(int depth, const uint8_t* ip, const uint8_t* src_end, uint8_t** sp, uint8_t* scratch_end,
                          bool force_copy, const uint8_t** data, int32_t* size) {
  uint8_t* o = *sp;
  int32_t used =
      DecodeNestedByteArray(depth, &o, ip, src_end, size, Capacity(*sp, scratch_end), force_copy, *sp, scratch_end);
  if (used < 0) return -1;
  *data = o;
  if (o == *sp) *sp += *size;
  return used;
}

}  // namespace

int32_t DecodeMultiArray(const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end,
                         uint8_t** array_data, int32_t* array_sizes, int32_t array_count, int32_t* total_size,
                         bool force_copy, uint8_t* scratch, uint8_t* scratch_end) {
  return DecodeNestedMultiArray(0, src, src_end, out, out_end, array_data, array_sizes, array_count, total_size,
                                force_copy, scratch, scratch_end);
}

int32_t DecodeNestedMultiArray(int depth, const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end,
                               uint8_t** array_data, int32_t* array_sizes, int32_t array_count, int32_t* total_size,
                               bool force_copy, uint8_t* scratch, uint8_t* scratch_end) {
  // The arrays inside are one level deeper.
  ++depth;
  if (array_count < 1 || src_end - src < 4 || !(src[0] & 0x80)) return -1;
  const uint32_t m = uint32_t(array_count);
  const uint32_t s = src[0] & kMaxSources;
  if (out == scratch) {
    const size_t scratch_size = size_t(scratch_end - scratch);
    if (scratch_size < kScratchReserve) return -1;
    out_end = scratch + (scratch_size - kScratchReserve) / 2;
    scratch = out_end;
  }
  const uint8_t* ip = src + 1;

  if (s == 0) {
    uint8_t* op = out;
    int64_t total = 0;
    for (uint32_t i = 0; i < m; ++i) {
      uint8_t* o = op;
      int32_t size = 0;
      int32_t used = DecodeNestedByteArray(depth, &o, ip, src_end, &size, int32_t(out_end - op), force_copy, scratch,
                                           scratch_end);
      if (used < 0) return -1;
      array_data[i] = o;
      array_sizes[i] = size;
      if (o == op) op += size;
      ip += used;
      total += size;
    }
    *total_size = int32_t(total);
    return int32_t(ip - src);
  }

  // Source arrays, back to back in scratch.
  uint8_t* sp = scratch;
  const uint8_t* source[kMaxSources];
  size_t source_left[kMaxSources];
  size_t source_total = 0;
  for (uint32_t i = 0; i < s; ++i) {
    int32_t size = 0;
    int32_t used = DecodeIntoScratch(depth, ip, src_end, &sp, scratch_end, true, &source[i], &size);
    if (used < 0) return -1;
    source_left[i] = size_t(size);
    source_total += size_t(size);
    ip += used;
  }

  if (src_end - ip < 2) return -1;
  const uint32_t q = LoadLE16(ip);
  ip += 2;
  const bool combined = (q & 0x8000) != 0;
  const size_t length_stream_size = q & 0x3FFF;

  // The interval indexes: t of them, checked before they are decoded.
  const int32_t t = ByteArrayDecodedSize(ip, src_end, int32_t(std::min<size_t>(source_total, INT32_MAX)));
  if (t < 0 || uint32_t(t) <= m) return -1;
  const uint8_t* index;
  int32_t index_size = 0;
  int32_t used = DecodeIntoScratch(depth, ip, src_end, &sp, scratch_end, false, &index, &index_size);
  if (used < 0 || index_size != t) return -1;
  ip += used;
  // The last index ends the last output. In the combined form the index is
  // the low nibble: a terminator may carry a length width.
  if ((combined ? index[t - 1] & 0xF : index[t - 1]) != 0) return -1;

  const uint8_t* widths = nullptr;
  uint32_t length_count = uint32_t(t);
  if (!combined) {
    length_count = uint32_t(t) - m;
    int32_t widths_size = 0;
    used = DecodeIntoScratch(depth, ip, src_end, &sp, scratch_end, false, &widths, &widths_size);
    if (used < 0 || uint32_t(widths_size) != length_count) return -1;
    ip += used;
  }

  if (length_stream_size > size_t(src_end - ip)) return -1;
  const uint8_t* lengths_begin = ip;
  ip += length_stream_size;

  // The length table: 4 bytes per length at the next 4-byte boundary.
  if (scratch_end - sp < 4) return -1;
  uint8_t* table = sp + ((4 - (reinterpret_cast<uintptr_t>(sp) & 3)) & 3);
  if (size_t(length_count) > size_t(scratch_end - table) / 4) return -1;
  {
    MsbBitReader forward(lengths_begin, ip);
    MsbBackwardBitReader backward(lengths_begin, ip);
    uint32_t li = 0;
    for (uint32_t k = 0; k < uint32_t(t); ++k) {
      uint32_t w;
      if (combined) {
        w = index[k] >> 4;
      } else {
        if (index[k] == 0) continue;  // terminators take no length here
        if (li >= length_count) return -1;
        w = widths[li];
        if (w > kMaxLengthWidth) return -1;
      }
      const uint32_t bits = (li & 1) ? backward.Read(int(w)) : forward.Read(int(w));
      Store32(table + 4 * size_t(li), (1u << w) + bits);
      ++li;
    }
    if (li != length_count) return -1;
  }

  // Assemble the outputs.
  uint8_t* op = out;
  uint32_t j = 0, li = 0;
  array_data[0] = op;
  for (uint32_t k = 0; k < uint32_t(t); ++k) {
    const uint32_t idx = combined ? index[k] & 0xF : index[k];
    if (j >= m) return -1;
    if (combined) ++li;  // every index, terminators too, has a length
    if (idx == 0) {
      array_sizes[j] = int32_t(op - array_data[j]);
      if (++j < m) array_data[j] = op;
      continue;
    }
    if (idx > s) return -1;
    const size_t len = Load32(table + 4 * size_t(combined ? li - 1 : li));
    if (!combined) ++li;
    if (len > source_left[idx - 1] || len > size_t(out_end - op)) return -1;
    std::memcpy(op, source[idx - 1], len);
    op += len;
    source[idx - 1] += len;
    source_left[idx - 1] -= len;
  }
  if (j != m || li != length_count) return -1;
  for (uint32_t i = 0; i < s; ++i)
    if (source_left[i] != 0) return -1;
  *total_size = int32_t(op - out);
  return int32_t(ip - src);
}

}  // namespace tess
