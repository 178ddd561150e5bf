// MSB-first bit writers for table headers and length bit streams.
//
// Bits collect at the bottom of a 64-bit accumulator; `pos_` counts the free
// bit positions (63 when nothing is pending). A write of n bits needs
// n <= `pos_`. A flush stores the pending bits, left-aligned, as 8 bytes at
// the pointer and advances the pointer by the whole bytes only: a partial
// last byte stays pending and is stored again by the next flush. A writer can
// therefore store up to 8 bytes past its logical end.
//
// The forward writer fills bytes upward, most significant bit first. The
// backward writer fills bytes downward from the end of a region so that its
// bytes read in falling address order give the bits in writing order.
#pragma once

#include <cassert>
#include <cstdint>

#include "codec/common/mem.h"

namespace tess {

class MsbBitWriter {
 public:
  explicit MsbBitWriter(uint8_t* start) : start_(start), ptr_(start) {}

  // Appends the low n bits of v without storing anything.
  void Write(uint32_t v, int n) {
    assert(n <= pos_);
    bits_ = (bits_ << n) | v;
    pos_ -= n;
    total_bits_ += n;
  }
  void WriteAndFlush(uint32_t v, int n) {
    Write(v, n);
    Flush();
  }
  // Stores the pending bits; a partial last byte is padded with zero bits.
  void Flush() {
    if (pos_ == 63) return;
    Store64(ptr_, __builtin_bswap64(bits_ << (pos_ + 1)));
    const int whole = (63 - pos_) >> 3;
    ptr_ += whole;
    pos_ += 8 * whole;
  }

  // Bytes written, counting a pending partial byte.
  int32_t Length() const { return int32_t(ptr_ - start_) + (pos_ != 63); }
  uint64_t TotalBits() const { return total_bits_; }

 private:
  uint8_t* start_;
  uint8_t* ptr_;
  uint64_t bits_ = 0;
  int pos_ = 63;
  uint64_t total_bits_ = 0;
};

class MsbBitWriterBackward {
 public:
  // Writes downward from `end` (exclusive).
  explicit MsbBitWriterBackward(uint8_t* end) : end_(end), ptr_(end) {}

  void Write(uint32_t v, int n) {
    assert(n <= pos_);
    bits_ = (bits_ << n) | v;
    pos_ -= n;
    total_bits_ += n;
  }
  void WriteAndFlush(uint32_t v, int n) {
    Write(v, n);
    Flush();
  }
  void Flush() {
    if (pos_ == 63) return;
    Store64(ptr_ - 8, bits_ << (pos_ + 1));
    const int whole = (63 - pos_) >> 3;
    ptr_ -= whole;
    pos_ += 8 * whole;
  }

  // Bytes written, from the pointer up to the end, counting a pending byte.
  int32_t Length() const { return int32_t(end_ - ptr_) + (pos_ != 63); }
  uint64_t TotalBits() const { return total_bits_; }
  // Lowest address written once everything is flushed.
  uint8_t* Start() const { return ptr_ - (pos_ != 63); }

 private:
  uint8_t* end_;
  uint8_t* ptr_;
  uint64_t bits_ = 0;
  int pos_ = 63;
  uint64_t total_bits_ = 0;
};

}  // namespace tess
