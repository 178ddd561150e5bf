// DecodeByteArray on arbitrary arrays. Input: a flags byte (bit 0
// force-copy, bit 1 decode at the front of scratch, bits 2-3 the scratch
// size), 3 bytes of output capacity (up to 0x40000), then the array. The
// source, the output and the scratch are heap blocks of exactly their sizes.
//
// Properties: the result is -1, or the array's length in the source with a
// decoded size within the capacity, the same size that the header-only query
// ByteArrayDecodedSize gives; a stored array left in place points inside the
// source.
#include <cstddef>
#include <cstdint>

#include "codec/decode/entropy/byte_array.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tess_fuzz;
  static constexpr size_t kScratchSizes[4] = {0x6C000, 0x20000, 0x4000, 0x100};
  InputReader in(data, size);
  const uint32_t flags = in.Byte();
  const bool force_copy = flags & 1;
  const bool into_scratch = flags & 2;
  size_t capacity = in.Le24() % 0x40001;
  ExactBuffer src = CopyExact(in.rest(), in.rest_size());
  const size_t scratch_size = kScratchSizes[(flags >> 2) & 3];
  uint8_t* const scratch = ReusedScratch(scratch_size, int(flags >> 2) & 3);
  if (into_scratch && capacity > scratch_size) capacity = scratch_size;
  ExactBuffer out(into_scratch ? 0 : capacity);

  uint8_t* const op_start = into_scratch ? scratch : out.data();
  uint8_t* op = op_start;
  int32_t decoded = -1;
  const int32_t used = tess::DecodeByteArray(&op, src.data(), src.end(), &decoded, int32_t(capacity), force_copy,
                                             scratch, scratch + scratch_size);
  if (used < 0) {
    FUZZ_CHECK(used == -1);
    return 0;
  }
  FUZZ_CHECK(size_t(used) <= src.size());
  FUZZ_CHECK(decoded >= 0 && size_t(decoded) <= capacity);
  FUZZ_CHECK(tess::ByteArrayDecodedSize(src.data(), src.end(), int32_t(capacity)) == decoded);
  if (op != op_start) {
    // Only a stored array without force-copy is left in the source.
    FUZZ_CHECK(!force_copy);
    FUZZ_CHECK(op >= src.data() && op + decoded <= src.data() + used);
  }
  return 0;
}
