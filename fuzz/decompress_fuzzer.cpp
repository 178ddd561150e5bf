// Tess_Decompress on arbitrary streams. Input: 3 bytes, little endian, whose
// low 20 bits are dst_len (up to 1 MiB: four blocks) and whose bit 20 asks
// for a second decode with the 64 writable bytes of slack that the bundle
// reader gives; then the stream. Sources and destinations are heap blocks of
// exactly their sizes, so a read or write one byte past either is reported.
//
// Properties: the result is -1 or exactly dst_len; with slack the result and
// the output are the same as without (slack may speed up block copies, but
// the format never needs it).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/decode/stream_decoder.h"
#include "fuzz_support.h"
#include "tessary/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tess_fuzz;
  constexpr size_t kSlack = 64;
  InputReader in(data, size);
  const uint32_t head = in.Le24();
  const size_t dst_len = head & 0xFFFFF;
  const bool with_slack = head & 0x100000;
  ExactBuffer src = CopyExact(in.rest(), in.rest_size());

  ExactBuffer dst(dst_len);
  const int32_t r = Tess_Decompress(src.data(), int32_t(src.size()), dst.data(), dst_len);
  FUZZ_CHECK(r == -1 || size_t(r) == dst_len);
  if (!with_slack) return 0;

  ExactBuffer roomy(dst_len + kSlack);
  const int32_t r2 = tess::DecompressStream(src.data(), int32_t(src.size()), roomy.data(), dst_len, dst_len + kSlack);
  FUZZ_CHECK(r2 == r);
  if (r >= 0) FUZZ_CHECK(dst_len == 0 || std::memcmp(dst.data(), roomy.data(), dst_len) == 0);
  return 0;
}
