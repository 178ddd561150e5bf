// A heap buffer of bytes that are not set when it is made: for outputs that
// are written in full right after they are allocated, which would otherwise
// pay for filling the whole buffer with zeros first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

namespace tessary {

class ByteBuffer {
 public:
  // None when the memory cannot be had. Large buffers ask the system for
  // large pages where it offers them (fewer page faults while the buffer
  // is first written).
  static std::optional<ByteBuffer> allocate(size_t size);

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
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> data_;
  size_t size_ = 0;
};

}  // namespace tessary
