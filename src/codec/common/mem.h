// Unaligned loads and stores in both byte orders, and the fixed-size copies
// that the decoders' fast paths are built from. Everything is memcpy-based so
// that the compiler turns it into single moves without any aliasing or
// alignment assumption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tess {

inline uint16_t Load16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t Load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store64(void* p, uint64_t v) { std::memcpy(p, &v, 8); }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "tessary targets little-endian machines");

inline uint32_t LoadLE16(const uint8_t* p) { return Load16(p); }
inline uint32_t LoadLE24(const uint8_t* p) { return p[0] | (p[1] << 8) | (uint32_t(p[2]) << 16); }
inline uint32_t LoadLE32(const uint8_t* p) { return Load32(p); }
inline uint64_t LoadLE64(const uint8_t* p) { return Load64(p); }
inline uint32_t LoadBE16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline uint32_t LoadBE24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
inline uint32_t LoadBE32(const uint8_t* p) { return __builtin_bswap32(Load32(p)); }
inline uint64_t LoadBE64(const uint8_t* p) { return __builtin_bswap64(Load64(p)); }

inline void StoreLE16(uint8_t* p, uint32_t v) { Store16(p, uint16_t(v)); }
inline void StoreLE24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}
inline void StoreLE32(uint8_t* p, uint32_t v) { Store32(p, v); }
inline void StoreLE64(uint8_t* p, uint64_t v) { Store64(p, v); }
inline void StoreBE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void StoreBE24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v);
}
inline void StoreBE32(uint8_t* p, uint32_t v) { Store32(p, __builtin_bswap32(v)); }

inline void Copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }
inline void Copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }

// Copies len bytes forward, one byte at a time in effect: when the regions
// overlap (dst - src < len) the bytes written earlier are read again, so a
// distance d repeats the last d bytes. Exact: never touches dst[len] or
// beyond.
inline void CopyMatchExact(uint8_t* dst, const uint8_t* src, size_t len) {
  size_t dist = size_t(dst - src);
  if (dist >= 8) {
    while (len >= 8) {
      Copy8(dst, src);
      dst += 8;
      src += 8;
      len -= 8;
    }
  }
  while (len--) *dst++ = *src++;
}

}  // namespace tess
