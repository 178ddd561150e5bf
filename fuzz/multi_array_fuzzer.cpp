// DecodeMultiArray on arbitrary payloads. Input: a flags byte (bits 0-3:
// output count m - 1, bit 4 force-copy, bit 5 outputs at the front of
// scratch, bits 6-7 the scratch size), 3 bytes of output region size (up to
// 0x40000), then the payload. The source, the output region and the scratch
// are heap blocks of exactly their sizes.
//
// Properties: the result is -1, or the payload's length in the source, with
// m outputs that lie in the output region (or, for stored arrays without
// force-copy, in the source) and whose sizes add up to the total.
#include <cstddef>
#include <cstdint>

#include "codec/decode/entropy/byte_array.h"
#include "fuzz_support.h"

namespace {

bool Inside(const uint8_t* p, size_t n, const uint8_t* begin, const uint8_t* end) {
  return p >= begin && p <= end && n <= size_t(end - p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tess_fuzz;
  static constexpr size_t kScratchSizes[4] = {0x6C000, 0x20000, 0xC100, 0x1000};
  InputReader in(data, size);
  const uint32_t flags = in.Byte();
  const int32_t m = int32_t(flags & 15) + 1;
  const bool force_copy = flags & 16;
  const bool into_scratch = flags & 32;
  const size_t region = in.Le24() % 0x40001;
  ExactBuffer src = CopyExact(in.rest(), in.rest_size());
  const size_t scratch_size = kScratchSizes[flags >> 6];
  uint8_t* const scratch = ReusedScratch(scratch_size, int(flags >> 6));
  ExactBuffer out(into_scratch ? 0 : region);
  uint8_t* out_begin = into_scratch ? scratch : out.data();
  uint8_t* out_end = into_scratch ? scratch + scratch_size : out.end();

  uint8_t* arrays[16] = {};
  int32_t sizes[16] = {};
  int32_t total = -1;
  const int32_t used = tess::DecodeMultiArray(src.data(), src.end(), out_begin, out_end, arrays, sizes, m, &total,
                                              force_copy, scratch, scratch + scratch_size);
  if (used < 0) {
    FUZZ_CHECK(used == -1);
    return 0;
  }
  FUZZ_CHECK(size_t(used) <= src.size());
  int64_t sum = 0;
  for (int32_t i = 0; i < m; ++i) {
    FUZZ_CHECK(sizes[i] >= 0);
    sum += sizes[i];
    const bool in_region = Inside(arrays[i], size_t(sizes[i]), out_begin, out_end);
    const bool in_source = !force_copy && Inside(arrays[i], size_t(sizes[i]), src.data(), src.data() + used);
    FUZZ_CHECK(in_region || in_source);
  }
  FUZZ_CHECK(sum == total);
  return 0;
}
