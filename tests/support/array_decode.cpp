/*
 * Wraps DecodeByteArray for tests: it copies the input into a heap block sized to it and gives the
 * decoder heap blocks for output and scratch. It then records the result, the decoded bytes and
 * where the returned pointer points. The two generators build deterministic inputs from a xorshift
 * state: uniform bytes over a chosen alphabet, or concatenated words from a fixed list.
 */
#include "support/array_decode.h"

#include <memory>
#include <string_view>

#include "codec/decode/entropy/byte_array.h"

namespace tess_test {

ArrayResult DecodeArray(const Bytes& array, size_t capacity, bool force_copy, size_t scratch_size) {
  // The source too sits in a block of its exact size.
  std::unique_ptr<uint8_t[]> src(new uint8_t[array.size() + 1]);
  std::copy(array.begin(), array.end(), src.get());
  std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity + 1]);
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[scratch_size + 1]);
  uint8_t* out = dst.get();
  int32_t size = -1;
  ArrayResult r;
  // The decoder takes out by address and may move it, so the decoded bytes are read from out after
  // the call, not from dst; size receives the decoded length.
  r.used = tess::DecodeByteArray(&out, src.get(), src.get() + array.size(), &size, int32_t(capacity), force_copy,
                                 scratch.get(), scratch.get() + scratch_size);
  if (r.used >= 0) {
    r.out.assign(out, out + size);
    // True when the decoder handed back a pointer inside the source block, spare byte included,
    // instead of one into dst.
    r.points_into_source = out >= src.get() && out < src.get() + array.size() + 1;
  }
  return r;
}

// Here out starts at the front of scratch and force_copy is always true, so output and scratch
// share one block.
ArrayResult DecodeArrayIntoScratch(const Bytes& array, size_t capacity, size_t scratch_size) {
  std::unique_ptr<uint8_t[]> src(new uint8_t[array.size() + 1]);
  std::copy(array.begin(), array.end(), src.get());
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[scratch_size + 1]);
  uint8_t* out = scratch.get();
  int32_t size = -1;
  ArrayResult r;
  r.used = tess::DecodeByteArray(&out, src.get(), src.get() + array.size(), &size, int32_t(capacity), true,
                                 scratch.get(), scratch.get() + scratch_size);
  if (r.used >= 0) r.out.assign(out, out + size);
  return r;
}

namespace {
// Xorshift32 step with shifts 13, 17 and 5; it updates the state in place and returns it. A zero
// state would stay zero, which is why the callers add 1 after scaling the seed (seed 0 starts at
// 1).
uint32_t Next(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}
}  // namespace

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  // Each byte is the next value modulo alphabet, so alphabet 4 gives bytes 0 to 3.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(Next(x) % uint32_t(alphabet));
  return b;
}

Bytes TextLike(size_t n, uint32_t seed) {
  static constexpr std::string_view kWords[] = {
      "the ",    "of ",    "and ",  "to ",   "in ",   "a ",       "is ",    "that ",  "for ",  "it ",
      "as ",     "with ",  "was ",  "on ",   "be ",   "by ",      "this ",  "which ", "or ",   "from ",
      "bundle ", "index ", "path ", "file ", "data ", "texture ", "model ", "sound ", "Art/",  "Metadata/",
      ".dds ",   ".ogg ",  "\n",    ", ",    ". ",    "The ",     "0 ",     "1 ",     "2024 ", "version "};
  Bytes b;
  b.reserve(n);
  uint32_t x = seed * 2246822519u + 7;
  while (b.size() < n) {
    // A skewed choice: low indexes are the frequent words.
    uint32_t r = Next(x) % 1600;
    // Word i covers the next 40 + 2i of the 1600 values: r = 50 passes word 0 (r becomes 10),
    // stops at word 1 since 10 < 42, and appends "of ".
    uint32_t i = 0;
    while (i + 1 < std::size(kWords) && r >= 40 + i * 2) r -= 40 + i * 2, ++i;
    for (char c : kWords[i % std::size(kWords)]) b.push_back(uint8_t(c));
  }
  // Whole words can run past n; the cut keeps exactly n bytes.
  b.resize(n);
  return b;
}

}  // namespace tess_test
