// Byte-array headers and dispatch.
//
// Byte 0 bit 7 selects the short or long header form; bits 4-6 the type.
//   stored, short  16 bits: 1 000 size:12
//   stored, long   24 bits: 0 000 00 size:18
//   coded,  short  24 bits: 1 ttt (decoded - coded - 1):10 coded:10
//   coded,  long   40 bits: 0 ttt decoded-1:18 coded:18   (coded < decoded)
#include "codec/decode/byte_array.h"

#include <cstring>

#include "codec/common/mem.h"

namespace tess {

int32_t DecodeByteArray(uint8_t** out, const uint8_t* src, const uint8_t* src_end, int32_t* decoded_size,
                        int32_t capacity, bool force_copy, uint8_t* scratch, uint8_t* scratch_end) {
  (void)scratch;
  (void)scratch_end;
  if (src_end - src < 2) return -1;
  const uint32_t type = (src[0] >> 4) & 7;
  if (type == 0) {
    size_t header, size;
    if (src[0] & 0x80) {
      header = 2;
      size = LoadBE16(src) & 0xFFF;
    } else {
      if (src_end - src < 3) return -1;
      uint32_t v = LoadBE24(src);
      if (v & 0xC0000) return -1;
      header = 3;
      size = v & 0x3FFFF;
    }
    if (capacity < 0 || size > size_t(capacity) || size > size_t(src_end - src) - header) return -1;
    if (force_copy)
      std::memmove(*out, src + header, size);
    else
      *out = const_cast<uint8_t*>(src + header);
    *decoded_size = int32_t(size);
    return int32_t(header + size);
  }
  // Coded types land with their decoders.
  return -1;
}

// Placeholders until the multi-array decoder lands.
int32_t DecodeMultiArray(const uint8_t*, const uint8_t*, uint8_t*, uint8_t*, uint8_t**, int32_t*, int32_t, int32_t*,
                         bool, uint8_t*, uint8_t*) {
  return -1;
}

int32_t ByteArrayDecodedSize(const uint8_t*, const uint8_t*, int32_t) { return -1; }

}  // namespace tess
