// Tess_Compress for callers that compress many inputs one after another on
// one thread (the bundle writer, once per worker): the working memory of a
// call (the hasher's tables, the scratch buffers) stays in a CompressContext
// and serves the next call, instead of being allocated, faulted in and given
// back by every call. The output is Tess_Compress's, byte for byte, whatever
// the context compressed before.
#pragma once

#include <cstdint>
#include <memory>

namespace tess {

struct CompressWorkspace;

// One thread's working memory for compression calls. Empty until the first
// call; released when the context goes away.
class CompressContext {
 public:
  CompressContext() noexcept;
  ~CompressContext();
  CompressContext(const CompressContext&) = delete;
  CompressContext& operator=(const CompressContext&) = delete;

 private:
  friend int32_t CompressStream(CompressContext& context, int32_t codec, const uint8_t* src, int32_t src_len,
                                uint8_t* dst, int32_t dst_capacity, int32_t level);
  std::unique_ptr<CompressWorkspace> workspace_;
};

// Tess_Compress(codec, src, src_len, dst, dst_capacity, level), working in
// the context's memory: the same checks, results and output bytes.
int32_t CompressStream(CompressContext& context, int32_t codec, const uint8_t* src, int32_t src_len, uint8_t* dst,
                       int32_t dst_capacity, int32_t level);

}  // namespace tess
