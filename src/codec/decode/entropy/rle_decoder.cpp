// Run-length byte arrays.
//
// The payload is one byte (the whole output is that byte), or a command
// stream: raw behind a 0 byte, or the decoded bytes of a nested array at the
// front of the payload followed by the payload bytes behind it, assembled in
// scratch. The command stream is consumed from both ends: literal bytes from
// the front, command bytes from the back, the last unread byte first. A fill
// byte, 0 at the start, is written for runs.
//
//   c = 0, 0x30-0xFF  1 byte   15 - (c & 15) literals, then c >> 4 fill bytes
//   c = 0x10-0x2F     2 bytes  w = c:prev - 0x1000: w & 63 literals, w >> 6 fills
//   c = 1             1 byte   the next literal becomes the fill byte
//   c = 2-8           2 bytes  (c:prev - 0x1FF) * 64 literals
//   c = 9-0xF         2 bytes  (c:prev - 0x8FF) * 128 fill bytes
//
// The literals of a command must lie between the two cursors, so the two
// ends can never cross; the stream is valid when they meet exactly as the
// output is full.
#include "codec/decode/entropy/rle_decoder.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "codec/decode/entropy/byte_array.h"

namespace tess {

int32_t DecodeRleArray(int depth, const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end,
                       uint8_t* scratch, uint8_t* scratch_end) {
  const size_t n = size_t(src_end - src);
  if (n == 0) return -1;
  if (n == 1) {
    std::memset(out, src[0], size_t(out_end - out));
    return 1;
  }

  const uint8_t* lit;  // next literal byte
  const uint8_t* cmd;  // one past the next command byte
  if (src[0] == 0) {
    lit = src + 1;
    cmd = src_end;
  } else {
    uint8_t* nested = scratch;
    int32_t nested_size = 0;
    const int32_t capacity = int32_t(std::min<std::ptrdiff_t>(scratch_end - scratch, INT32_MAX));
    int32_t used =
        DecodeNestedByteArray(depth + 1, &nested, src, src_end, &nested_size, capacity, true, scratch, scratch_end);
    if (used < 0 || nested_size == 0) return -1;
    const size_t rest = size_t(src_end - src) - size_t(used);
    if (rest > size_t(scratch_end - scratch) - size_t(nested_size)) return -1;
    std::memcpy(scratch + nested_size, src + used, rest);
    lit = scratch;
    cmd = scratch + nested_size + rest;
  }

  uint8_t fill = 0;
  uint8_t* op = out;
  while (lit < cmd) {
    const uint32_t c = *--cmd;
    size_t lits, run;
    if (c == 1) {
      if (lit == cmd) return -1;
      fill = *lit++;
      continue;
    }
    if (c == 0 || c >= 0x30) {
      lits = 15 - (c & 0xF);
      run = c >> 4;
    } else {
      if (lit == cmd) return -1;
      const uint32_t w = c * 256 + *--cmd;
      if (c >= 0x10) {
        lits = (w - 0x1000) & 0x3F;
        run = (w - 0x1000) >> 6;
      } else if (c <= 8) {
        lits = size_t(w - 0x1FF) * 64;
        run = 0;
      } else {
        lits = 0;
        run = size_t(w - 0x8FF) * 128;
      }
    }
    if (lits > size_t(cmd - lit) || lits + run > size_t(out_end - op)) return -1;
    std::memcpy(op, lit, lits);
    op += lits;
    lit += lits;
    std::memset(op, fill, run);
    op += run;
  }
  return op == out_end ? int32_t(n) : -1;
}

}  // namespace tess
