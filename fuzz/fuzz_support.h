// What the fuzz targets share: taking parameters from the front of the
// input, heap buffers of an exact size (so that AddressSanitizer reports a
// one-byte overrun), and a check that aborts with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tess_fuzz {

// Aborts (a finding) when the property does not hold.
#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

// Parameters come from the front of the input; the rest is the data. A
// parameter read past the end of the input is 0.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  uint32_t Byte() { return p_ < end_ ? *p_++ : 0; }
  uint32_t Le16() { return Byte() | Byte() << 8; }
  uint32_t Le24() { return Le16() | Byte() << 16; }

  const uint8_t* rest() const { return p_; }
  size_t rest_size() const { return size_t(end_ - p_); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A heap block of exactly n bytes (n may be 0): the bytes right behind it
// are a redzone.
class ExactBuffer {
 public:
  explicit ExactBuffer(size_t n) : data_(new uint8_t[n]), size_(n) {}
  uint8_t* data() { return data_.get(); }
  uint8_t* end() { return data_.get() + size_; }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_;
};

// A scratch area of exactly n bytes, kept from one run to the next (a fresh
// block of several hundred KiB per run costs more than the decoding) and
// refilled with the same bytes every time, so that a run never depends on
// the runs before it.
inline uint8_t* ReusedScratch(size_t n, int slot) {
  static std::unique_ptr<uint8_t[]> blocks[4];
  static size_t sizes[4];
  if (!blocks[slot] || sizes[slot] != n) {
    blocks[slot].reset(new uint8_t[n]);
    sizes[slot] = n;
  }
  std::memset(blocks[slot].get(), 0xA5, n);
  return blocks[slot].get();
}

// A copy of the input data in a block of exactly its size, for targets that
// take their source from the middle of the input.
inline ExactBuffer CopyExact(const uint8_t* data, size_t n) {
  ExactBuffer b(n);
  if (n != 0) std::memcpy(b.data(), data, n);
  return b;
}

}  // namespace tess_fuzz
