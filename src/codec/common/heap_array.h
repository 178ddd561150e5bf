// Zero-filled heap arrays for the encoders' tables. The codec library throws
// nothing: allocation failure shows as an empty array that the caller checks.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace tess {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
class HeapArray {
 public:
  HeapArray() = default;
  // Allocates count zeroed elements; data() is null when that fails.
  explicit HeapArray(size_t count)
      : p_(static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)))), n_(p_ ? count : 0) {}

  // Allocates count elements left uninitialised, for buffers that are always
  // written before they are read.
  static HeapArray Uninitialized(size_t count) {
    HeapArray a;
    a.p_.reset(static_cast<T*>(std::malloc((count ? count : 1) * sizeof(T))));
    a.n_ = a.p_ ? count : 0;
    return a;
  }

  T* data() const { return p_.get(); }
  size_t size() const { return n_; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator[](size_t i) const { return p_.get()[i]; }

 private:
  std::unique_ptr<T, FreeDeleter> p_;
  size_t n_ = 0;
};

}  // namespace tess
