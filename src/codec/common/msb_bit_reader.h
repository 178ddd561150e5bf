// MSB-first bit readers over a bounded byte range, for the small headers of
// the entropy-coded arrays (code-length tables, tANS weights) and for the
// multi-array length streams.
//
// A forward reader takes bytes in increasing address order, a backward reader
// in decreasing address order starting with the byte before the end; in both
// each byte is taken from its most significant bit down. Bytes beyond the
// range read as zero, so a reader never touches memory outside it; whether a
// header ran past its payload is decided afterwards from Position(), or on
// the spot with ReadUnary(), whose zero bits may not run past the end.
//
// Unread bits sit at the top of a 64-bit window. A refill tops the window up
// to at least 57 bits, so one read may take up to 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tess {

template <bool kBackward>
class MsbBitReaderT {
 public:
  MsbBitReaderT(const uint8_t* src, const uint8_t* src_end) : src_(src), size_(size_t(src_end - src)) {}

  // Reads n bits (0 to 32) as an unsigned number, first bit most significant.
  uint32_t Read(int n) {
    if (n == 0) return 0;
    if (count_ < n) Refill();
    uint32_t v = uint32_t(window_ >> (64 - n));
    window_ <<= n;
    count_ -= n;
    return v;
  }

  uint32_t ReadBit() { return Read(1); }

  // The next n bits (1 to 32) without consuming them.
  uint32_t Peek(int n) {
    if (count_ < n) Refill();
    return uint32_t(window_ >> (64 - n));
  }

  void Skip(int n) {
    if (count_ < n) Refill();
    window_ <<= n;
    count_ -= n;
  }

  // Counts the 0 bits before the next 1 bit and consumes them and the 1 bit.
  // Returns -1 when the zeros, or the closing 1 bit, would lie beyond the end
  // of the range.
  int64_t ReadUnary() {
    int64_t zeros = 0;
    for (;;) {
      if (Position() >= BitSize()) return -1;
      if (count_ == 0) Refill();
      if (window_ != 0) {
        int z = __builtin_clzll(window_);
        if (z < count_) {
          if (Position() + uint64_t(z) >= BitSize()) return -1;
          zeros += z;
          // Two shifts: z + 1 is 64 when the 1 bit is the last of a full
          // window, and a 64-bit shift by 64 is undefined.
          window_ <<= z;
          window_ <<= 1;
          count_ -= z + 1;
          return zeros;
        }
      }
      // Every buffered bit is 0: consume them all.
      zeros += count_;
      window_ = 0;
      count_ = 0;
    }
  }

  // Bits consumed so far. May exceed BitSize() once zeros beyond the end
  // have been read.
  uint64_t Position() const { return uint64_t(next_) * 8 - uint64_t(count_); }
  uint64_t BitSize() const { return uint64_t(size_) * 8; }
  bool PastEnd() const { return Position() > BitSize(); }

  // Bytes touched so far: the position rounded up to whole bytes.
  uint64_t BytesUsed() const { return (Position() + 7) >> 3; }

 private:
  void Refill() {
    while (count_ <= 56) {
      uint64_t b = 0;
      if (next_ < size_) b = kBackward ? src_[size_ - 1 - next_] : src_[next_];
      window_ |= b << (56 - count_);
      count_ += 8;
      ++next_;
    }
  }

  const uint8_t* src_;
  size_t size_;
  size_t next_ = 0;      // bytes loaded into the window (may pass size_)
  uint64_t window_ = 0;  // unread bits, first one at bit 63
  int count_ = 0;        // number of unread bits in the window
};

using MsbBitReader = MsbBitReaderT<false>;
using MsbBackwardBitReader = MsbBitReaderT<true>;

}  // namespace tess
