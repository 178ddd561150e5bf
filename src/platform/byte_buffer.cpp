#include "platform/byte_buffer.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tessary {

std::optional<ByteBuffer> ByteBuffer::allocate(size_t size) {
  void* p = nullptr;
#ifdef __linux__
  // Buffers of 8 MiB and more are aligned to 2 MiB and marked for
  // transparent huge pages: one page fault per 2 MiB instead of per 4 KiB.
  constexpr size_t kHugePage = size_t(2) << 20;
  if (size >= 4 * kHugePage) {
    if (posix_memalign(&p, kHugePage, size) != 0) p = nullptr;
    if (p != nullptr) ::madvise(p, size - size % kHugePage, MADV_HUGEPAGE);
  } else {
    p = std::malloc(size == 0 ? 1 : size);
  }
#else
  p = std::malloc(size == 0 ? 1 : size);
#endif
  if (p == nullptr) return std::nullopt;
  ByteBuffer buffer;
  buffer.data_.reset(static_cast<uint8_t*>(p));
  buffer.size_ = size;
  return buffer;
}

}  // namespace tessary
