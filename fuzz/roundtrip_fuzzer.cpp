// Round trip through every codec of Tess_Compress. Input: a level byte
// (signed, reduced to -12..12), a shape byte (when its top nibble is 0xF the
// data is repeated 2^(low 3 bits) times, so that streams pass block
// boundaries and matches reach far back), then the data.
//
// Levels 5 and above run the match finders (buckets at 5, the trie above)
// and the driver's pieces over the data; there the data is repeated at most
// 2^(low 2 bits) times.
//
// Properties, for codecs 8, 9, 11 and 13: compression into a destination of
// exactly src_len + 0x10000 bytes succeeds within the documented bound of
// max(len + 4, 6) bytes per 256 KiB block, and Tess_Decompress gives the
// data back exactly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "tessary/codec.h"

namespace {

size_t OutputBound(size_t n) {
  size_t bound = 0;
  for (size_t pos = 0; pos < n; pos += 0x40000) {
    const size_t len = n - pos < 0x40000 ? n - pos : 0x40000;
    bound += len + 4 > 6 ? len + 4 : 6;
  }
  return bound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tess_fuzz;
  InputReader in(data, size);
  const int32_t level = int32_t(int8_t(in.Byte())) % 13;
  const uint32_t shape = in.Byte();
  // The optimal levels search every position's matches: at most 8 repeats
  // there keep each run fast.
  const uint32_t repeat_bits = level >= 5 ? shape & 3 : shape & 7;
  const size_t repeats = (shape & 0xF0) == 0xF0 ? size_t(1) << repeat_bits : 1;

  ExactBuffer src(in.rest_size() * repeats);
  for (size_t i = 0; i < repeats; ++i)
    if (in.rest_size() != 0) std::memcpy(src.data() + i * in.rest_size(), in.rest(), in.rest_size());
  const size_t n = src.size();
  const size_t bound = OutputBound(n);

  for (int32_t codec : {8, 9, 11, 13}) {
    ExactBuffer packed(n + 0x10000);
    const int32_t c = Tess_Compress(codec, src.data(), int32_t(n), packed.data(), int32_t(packed.size()), level);
    if (c < 0 || size_t(c) > bound) {
      std::fprintf(stderr, "codec %d level %d: %zu bytes compress to %d, bound %zu\n", codec, level, n, c, bound);
      FUZZ_CHECK(c >= 0 && size_t(c) <= bound);
    }
    ExactBuffer stream = CopyExact(packed.data(), size_t(c));
    ExactBuffer back(n);
    const int32_t d = Tess_Decompress(stream.data(), c, back.data(), n);
    if (d != int32_t(n) || (n != 0 && std::memcmp(back.data(), src.data(), n) != 0)) {
      std::fprintf(stderr, "codec %d level %d: %zu bytes do not come back (result %d)\n", codec, level, n, d);
      FUZZ_CHECK(false);
    }
  }
  return 0;
}
