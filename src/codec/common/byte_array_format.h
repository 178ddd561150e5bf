// The header of an entropy-coded byte array, as both sides see it.
//
// Byte 0 bit 7 selects the short or long header form; bits 4-6 the type.
//   stored, short  16 bits: 1 000 size:12
//   stored, long   24 bits: 0 000 00 size:18
//   coded,  short  24 bits: 1 ttt (decoded - coded - 1):10 coded:10
//   coded,  long   40 bits: 0 ttt decoded-1:18 coded:18   (coded < decoded)
#pragma once

#include <cstdint>

#include "codec/common/mem.h"

namespace tess {

// Array types (bits 4-6 of the first header byte).
inline constexpr uint32_t kArrayStored = 0;
inline constexpr uint32_t kArrayTans = 1;
inline constexpr uint32_t kArrayHuffman3 = 2;
inline constexpr uint32_t kArrayRle = 3;
inline constexpr uint32_t kArrayHuffman6 = 4;
inline constexpr uint32_t kArraySplit = 5;

// Size limits of the header forms.
inline constexpr uint32_t kArrayMaxSize = 0x40000;       // decoded bytes of a coded array
inline constexpr uint32_t kStoredLongMaxSize = 0x3FFFF;  // 18-bit size field
inline constexpr uint32_t kStoredShortMaxSize = 0xFFF;   // 12-bit size field
inline constexpr uint32_t kCodedShortMaxField = 0x3FF;   // both 10-bit fields of the short coded form
inline constexpr uint32_t kStoredLongHeaderSize = 3;
inline constexpr uint32_t kStoredShortHeaderSize = 2;
inline constexpr uint32_t kCodedLongHeaderSize = 5;
inline constexpr uint32_t kCodedShortHeaderSize = 3;

struct ArrayHeader {
  uint32_t type;
  uint32_t header_size;
  uint32_t decoded_size;
  uint32_t coded_size;  // payload bytes behind the header (the decoded size for a stored array)
};

// Reads the header at [src, src_end). Checks only that the header itself is
// present and well-formed (a long stored header with bits 18-19 clear, a long
// coded header with coded < decoded); the payload is not checked against the
// end of the source.
inline bool ParseArrayHeader(const uint8_t* src, const uint8_t* src_end, ArrayHeader* h) {
  if (src_end - src < 2) return false;
  h->type = (src[0] >> 4) & 7;
  const bool is_short = (src[0] & 0x80) != 0;
  if (h->type == kArrayStored) {
    if (is_short) {
      h->header_size = kStoredShortHeaderSize;
      h->decoded_size = LoadBE16(src) & 0xFFF;
    } else {
      if (src_end - src < 3) return false;
      uint32_t v = LoadBE24(src);
      if (v & 0xC0000) return false;
      h->header_size = kStoredLongHeaderSize;
      h->decoded_size = v & 0x3FFFF;
    }
    h->coded_size = h->decoded_size;
    return true;
  }
  if (is_short) {
    if (src_end - src < 3) return false;
    uint32_t v = LoadBE24(src);
    h->header_size = kCodedShortHeaderSize;
    h->coded_size = v & 0x3FF;
    h->decoded_size = ((v >> 10) & 0x3FF) + h->coded_size + 1;
    return true;
  }
  if (src_end - src < 5) return false;
  uint64_t v = (uint64_t(src[0]) << 32) | LoadBE32(src + 1);
  h->header_size = kCodedLongHeaderSize;
  h->coded_size = uint32_t(v & 0x3FFFF);
  h->decoded_size = uint32_t((v >> 18) & 0x3FFFF) + 1;
  return h->coded_size < h->decoded_size;
}

}  // namespace tess
