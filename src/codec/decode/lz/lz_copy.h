// Copies of the slice decoders' token loops.
//
// A match of n bytes at distance d means a byte-by-byte forward copy from d
// bytes back: when d < n the copy reads bytes it has just written, so a
// distance d repeats the last d bytes (d = 1 repeats one byte). A block of B
// bytes that is read whole before it is written gives the same result only
// when d >= B, so every block path below is guarded by the distance, and
// shorter distances go byte by byte.
//
// Two kinds of copy:
//  - block copies move a fixed number of bytes whatever the run length. The
//    caller proves that the destination has room for the whole block; the
//    bytes written past the run are garbage that later tokens overwrite.
//  - exact copies write precisely n bytes, for use near the end of the
//    destination buffer.
//
// Delta literals are literal-stream bytes added (modulo 256, lane by lane) to
// the byte one delta distance back; the same distance rule applies to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/common/mem.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tess {

// Lane-wise sum of eight bytes, modulo 256 in each lane.
inline uint64_t AddBytes8(uint64_t a, uint64_t b) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  return ((a & ~kHigh) + (b & ~kHigh)) ^ ((a ^ b) & kHigh);
}

// Eight delta bytes: dst[i] = lit[i] + ref[i] for i < 8, all eight read
// before any is written. With SSE2 the lanes add in one vector register.
inline void PutDelta8(uint8_t* dst, const uint8_t* lit, const uint8_t* ref) {
#if defined(__SSE2__)
  const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lit));
  const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ref));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_add_epi8(l, r));
#else
  Store64(dst, AddBytes8(Load64(lit), Load64(ref)));
#endif
}

// Exactly n delta literals at op: op[i] = lit[i] + op[i - dist].
inline void PutDeltaLiteralsExact(uint8_t* op, const uint8_t* lit, size_t n, size_t dist) {
  const uint8_t* ref = op - dist;
  size_t i = 0;
  if (dist >= 8) {
    for (; i + 8 <= n; i += 8) PutDelta8(op + i, lit + i, ref + i);
  }
  for (; i < n; ++i) op[i] = uint8_t(lit[i] + ref[i]);
}

// Exactly n literals, raw or delta.
template <bool kDelta>
inline void PutLiteralsExact(uint8_t* op, const uint8_t* lit, size_t n, size_t dist) {
  if constexpr (kDelta) {
    PutDeltaLiteralsExact(op, lit, n, dist);
  } else {
    std::memcpy(op, lit, n);
  }
}

// A literal run of any length, with `room` writable bytes at op and `avail`
// readable bytes at lit (both >= n): in blocks where both allow the whole
// last block (16-byte steps end at most 15 bytes past n, 8-byte steps 7),
// exactly otherwise.
template <bool kDelta>
inline void PutLiterals(uint8_t* op, const uint8_t* lit, size_t n, size_t dist, size_t room, size_t avail) {
  if constexpr (kDelta) {
    if (dist >= 8 && room >= n + 7 && avail >= n + 7) {
      const uint8_t* ref = op - dist;
      for (size_t i = 0; i < n; i += 8) PutDelta8(op + i, lit + i, ref + i);
    } else {
      PutDeltaLiteralsExact(op, lit, n, dist);
    }
  } else {
    (void)dist;
    if (room >= n + 15 && avail >= n + 15) {
      for (size_t i = 0; i < n; i += 16) Copy16(op + i, lit + i);
    } else {
      std::memcpy(op, lit, n);
    }
  }
}

// A literal run of n <= 8 bytes as one 8-byte block. Needs 8 writable bytes
// at op and 8 readable bytes at lit. A delta distance below 8 would read
// bytes of this very block, so those runs are written exactly.
template <bool kDelta>
inline void PutLiterals8(uint8_t* op, const uint8_t* lit, size_t n, size_t dist) {
  if constexpr (kDelta) {
    if (dist >= 8) {
      PutDelta8(op, lit, op - dist);
    } else {
      PutDeltaLiteralsExact(op, lit, n, dist);
    }
  } else {
    (void)n;
    (void)dist;
    Copy8(op, lit);
  }
}

// A literal run of n <= 16 bytes as one 16-byte block. Needs 16 writable
// bytes at op and 16 readable bytes at lit. Delta runs go as two 8-byte
// blocks, the second reading what the first wrote when the distance is below
// 16; below 8 they are written exactly.
template <bool kDelta>
inline void PutLiterals16(uint8_t* op, const uint8_t* lit, size_t n, size_t dist) {
  if constexpr (kDelta) {
    if (dist >= 8) {
      PutDelta8(op, lit, op - dist);
      PutDelta8(op + 8, lit + 8, op + 8 - dist);
    } else {
      PutDeltaLiteralsExact(op, lit, n, dist);
    }
  } else {
    (void)n;
    (void)dist;
    Copy16(op, lit);
  }
}

// As PutLiterals16, with delta runs at a distance of 16 or more added as one
// 16-byte vector (lane by lane, modulo 256) instead of two 8-byte words.
template <bool kDelta>
inline void PutLiterals16Wide(uint8_t* op, const uint8_t* lit, size_t n, size_t dist) {
  if constexpr (kDelta) {
    if (dist >= 16) {
      typedef uint8_t Bytes16 __attribute__((vector_size(16)));
      Bytes16 a, b;
      std::memcpy(&a, lit, 16);
      std::memcpy(&b, op - dist, 16);
      a += b;
      std::memcpy(op, &a, 16);
    } else {
      PutLiterals16<true>(op, lit, n, dist);
    }
  } else {
    PutLiterals16<false>(op, lit, n, dist);
  }
}

// The first 8 bytes of a match at a distance d from 1 to 7: the d bytes
// before op repeated. Reads the 8 bytes at op - d (of which only d are
// read for the result).
inline uint64_t RepeatedPattern8(const uint8_t* op, size_t d) {
  const unsigned bits = unsigned(8 * d);
  uint64_t p = Load64(op - d) & (~uint64_t(0) >> (64 - bits));
  p |= p << bits;
  if (bits < 32) p |= p << (2 * bits);
  if (bits < 16) p |= p << (4 * bits);
  return p;
}

// A match of any length at a distance d below 8 with `room` writable bytes at
// op (room >= n): the first 8 bytes as the repeated pattern, the rest copied
// 8 bytes at a time from the smallest multiple of d of at least 8 back (the
// same bytes, since the output repeats with period d), exactly near the end
// of the room.
inline void CopyShortDistance(uint8_t* op, size_t d, size_t n, size_t room) {
  if (room < n + 7) {
    CopyMatchExact(op, op - d, n);
    return;
  }
  Store64(op, RepeatedPattern8(op, d));
  const size_t step = d * ((8 + d - 1) / d);
  for (size_t i = 8; i < n; i += 8) Copy8(op + i, op + i - step);
}

// A match of n <= 16 bytes as 16 bytes. Needs 16 writable bytes at op.
inline void CopyMatch16(uint8_t* op, size_t dist, size_t n) {
  const uint8_t* src = op - dist;
  if (dist >= 16) {
    Copy16(op, src);
  } else if (dist >= 8) {
    // The second block reads at most up to op + 8 - dist + 8 <= op + 8:
    // bytes the first block has already written.
    Copy8(op, src);
    Copy8(op + 8, src + 8);
  } else {
    CopyMatchExact(op, src, n);
  }
}

// A match of n <= 32 bytes as 32 bytes. Needs 32 writable bytes at op.
inline void CopyMatch32(uint8_t* op, size_t dist, size_t n) {
  const uint8_t* src = op - dist;
  if (dist >= 16) {
    Copy16(op, src);
    Copy16(op + 16, src + 16);
  } else if (dist >= 8) {
    Copy8(op, src);
    Copy8(op + 8, src + 8);
    Copy8(op + 16, src + 16);
    Copy8(op + 24, src + 24);
  } else {
    CopyMatchExact(op, src, n);
  }
}

// A match of any length with `room` writable bytes from op (room >= n). The
// 16-byte steps end at most 15 bytes past op + n, the 8-byte steps at most 7;
// without that much room the copy is exact.
inline void CopyMatch(uint8_t* op, size_t dist, size_t n, size_t room) {
  const uint8_t* src = op - dist;
  if (dist >= 16 && room >= n + 15) {
    for (size_t i = 0; i < n; i += 16) Copy16(op + i, src + i);
  } else if (dist >= 8 && room >= n + 7) {
    for (size_t i = 0; i < n; i += 8) Copy8(op + i, src + i);
  } else {
    CopyMatchExact(op, src, n);
  }
}

}  // namespace tess
