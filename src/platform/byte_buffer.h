// A heap buffer of bytes that are not set when it is made: for outputs that
// are written in full right after they are allocated, which would otherwise
// pay for filling the whole buffer with zeros first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace tessary {

class ByteBuffer {
 public:
  // None when the memory cannot be had.
  static std::optional<ByteBuffer> allocate(size_t size) {
    ByteBuffer buffer;
    // new[] of a byte array default-initialises: the bytes stay as they come.
    buffer.data_.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (!buffer.data_) return std::nullopt;
    buffer.size_ = size;
    return buffer;
  }

  ByteBuffer() = default;

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }
  // Drops the bytes from `size` on (they stay allocated).
  void shrink(size_t size) {
    if (size < size_) size_ = size;
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

}  // namespace tessary
