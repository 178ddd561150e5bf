// Tess_Decompress on arbitrary streams. Input: 3 bytes of dst_len (little
// endian, up to 1 MiB: four blocks), then the stream. The source and the
// destination are heap blocks of exactly their sizes, so a read or write one
// byte past either is reported.
//
// Property: the result is -1 or exactly dst_len.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "tessary/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tess_fuzz;
  InputReader in(data, size);
  const size_t dst_len = in.Le24() & 0xFFFFF;
  ExactBuffer src = CopyExact(in.rest(), in.rest_size());
  ExactBuffer dst(dst_len);
  const int32_t r = Tess_Decompress(src.data(), int32_t(src.size()), dst.data(), dst_len);
  FUZZ_CHECK(r == -1 || size_t(r) == dst_len);
  return 0;
}
