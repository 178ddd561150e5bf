// LSB-first bit streams of the Huffman and tANS data: a forward stream takes
// bytes in increasing address order, a backward stream in decreasing address
// order starting with the byte before its end; in both, each byte's bits are
// taken from bit 0 up.
//
// The unread bits sit at the bottom of `bits`, `count` of them valid. Bits
// above `count` are either 0 or the stream's next bits, so a refill may OR
// the same bytes in again at the same place. For a forward stream p is the
// next byte to load; for a backward stream p is one past it (the next byte
// is p[-1]).
//
// Fast refills make one unaligned load and count the whole bytes of it that
// fit; the caller proves that the load stays inside the stream's bounds.
// Careful refills load single bytes and stop at a limit; beyond it the
// stream reads as zeros. `count` goes negative only when a stream consumes
// bits beyond its limit; the consumed size then exceeds the stream's bytes,
// which the callers' size checks reject.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/common/mem.h"

namespace tess {

struct LsbBitStream {
  uint64_t bits = 0;
  int64_t count = 0;
  const uint8_t* p = nullptr;

  // Bits consumed, given the bytes loaded so far (p minus the stream start
  // for a forward stream, the stream end minus p for a backward one),
  // rounded up to whole bytes.
  size_t UsedBytes(size_t loaded_bytes) const {
    const int64_t consumed = int64_t(loaded_bytes) * 8 - count;
    return size_t((consumed + 7) >> 3);
  }

  uint32_t Take(uint32_t nbits) {
    const uint32_t v = uint32_t(bits) & ((1u << nbits) - 1);
    bits >>= nbits;
    count -= nbits;
    return v;
  }
};

// One 64-bit load: at least 56 bits afterwards; p advances by at most 7.
// Needs 0 <= count <= 63 and 8 readable bytes.
inline void RefillForward64(LsbBitStream& s) {
  s.bits |= Load64(s.p) << s.count;
  s.p += (63 - s.count) >> 3;
  s.count |= 56;
}
inline void RefillBackward64(LsbBitStream& s) {
  s.bits |= __builtin_bswap64(Load64(s.p - 8)) << s.count;
  s.p -= (63 - s.count) >> 3;
  s.count |= 56;
}

// The same for a stream whose count is known only mod 64: a fast loop may
// subtract a whole table entry from the count when the entry's low six bits
// are the bits it consumes and the true count stays within 0..63 (its low
// six bits are then exact; shift counts are taken mod 64 anyway). The count
// is exact again afterwards; before a careful refill or UsedBytes, a loop
// that leaves it lazy takes `count &= 63`.
inline void RefillForward64Lazy(LsbBitStream& s) {
  s.bits |= Load64(s.p) << (s.count & 63);
  s.p += (~s.count & 63) >> 3;
  s.count = (s.count & 63) | 56;
}
inline void RefillBackward64Lazy(LsbBitStream& s) {
  s.bits |= __builtin_bswap64(Load64(s.p - 8)) << (s.count & 63);
  s.p -= (~s.count & 63) >> 3;
  s.count = (s.count & 63) | 56;
}

// Single bytes up to at least 49 bits (at most 56, so that a fast refill
// may follow), never loading at or past the limit.
inline void RefillForwardCareful(LsbBitStream& s, const uint8_t* limit) {
  while (s.count <= 48 && s.p < limit) {
    s.bits |= uint64_t(*s.p++) << s.count;
    s.count += 8;
  }
}
inline void RefillBackwardCareful(LsbBitStream& s, const uint8_t* limit) {
  while (s.count <= 48 && s.p > limit) {
    s.bits |= uint64_t(*--s.p) << s.count;
    s.count += 8;
  }
}

}  // namespace tess
