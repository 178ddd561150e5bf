// The byte-array encoder and the array-group encoder, decoded back. Input:
// entropy flags, a level (signed), a speed-tradeoff selector, a room
// selector, a bar selector, a shape byte (bits 0-2: the number of arrays of
// the group - 1; bits 4-5: the data is repeated 2^n times, each copy shifted
// by its number so that the statistics change along the way), then the data.
//
// Properties: every result fits in its destination (a heap block of exactly
// the room); a result beats the bar (except the always-stored short array);
// and decoding it with an output of exactly the source size gives the
// source back, consuming exactly the bytes written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/decode/entropy/byte_array.h"
#include "codec/encode/entropy/array_group.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "fuzz_support.h"

namespace {

constexpr float kSpeedTradeoffs[8] = {0.0f, 0.0025f, 0.01f, 0.05f, 0.3f, 2.0f, 0.01f, 0.05f};
constexpr size_t kScratch = 0x6C000;

// Room for n bytes: plenty, the stored form exactly, or something short.
size_t Room(uint32_t selector, size_t n) {
  switch (selector & 3) {
    case 0: return n + 64;
    case 1: return n + 5;
    case 2: return n / 2 + (selector >> 2);
    default: return selector >> 2;
  }
}

float Bar(uint32_t selector, size_t n) {
  return selector == 0 ? tess::kNoResultCost : float(n + 3) * float(selector) / 128.0f;
}

void CheckByteArray(const uint8_t* src, size_t n, uint32_t flags, int32_t level, float speed_tradeoff, size_t room,
                    float bar) {
  using namespace tess_fuzz;
  ExactBuffer dst(room);
  float cost = bar;
  const int32_t len = tess::EncodeByteArray(dst.data(), dst.end(), src, int32_t(n), flags, speed_tradeoff, level,
                                            &cost, nullptr);
  if (len < 0) {
    FUZZ_CHECK(len == -1);
    return;
  }
  FUZZ_CHECK(size_t(len) <= room);
  if (n > 32) FUZZ_CHECK(cost < bar);
  ExactBuffer array = CopyExact(dst.data(), size_t(len));
  ExactBuffer out(n);
  uint8_t* o = out.data();
  int32_t size = -1;
  uint8_t* scratch = ReusedScratch(kScratch, 0);
  const int32_t used = tess::DecodeByteArray(&o, array.data(), array.end(), &size, int32_t(n), true, scratch,
                                             scratch + kScratch);
  FUZZ_CHECK(used == len);
  FUZZ_CHECK(size_t(size) == n);
  FUZZ_CHECK(n == 0 || std::memcmp(o, src, n) == 0);
}

void CheckGroup(const uint8_t* src, size_t n, int32_t count, uint32_t flags, int32_t level, float speed_tradeoff,
                size_t room, float bar) {
  using namespace tess_fuzz;
  const uint8_t* arrays[8];
  int32_t lengths[8];
  for (int32_t i = 0; i < count; i++) {
    const size_t begin = n * size_t(i) / size_t(count), end = n * size_t(i + 1) / size_t(count);
    arrays[i] = src + begin;
    lengths[i] = int32_t(end - begin);
  }
  ExactBuffer dst(room);
  float cost = bar;
  const int32_t len =
      tess::EncodeArrayGroup(dst.data(), dst.end(), arrays, lengths, count, flags, speed_tradeoff, &cost, level);
  if (len < 0) {
    FUZZ_CHECK(len == -1);
    return;
  }
  FUZZ_CHECK(size_t(len) <= room);
  ExactBuffer array = CopyExact(dst.data(), size_t(len));
  ExactBuffer out(n);
  uint8_t* data[8];
  int32_t sizes[8];
  int32_t total = -1;
  uint8_t* scratch = ReusedScratch(kScratch, 1);
  const int32_t used = tess::DecodeMultiArray(array.data(), array.end(), out.data(), out.end(), data, sizes, count,
                                              &total, true, scratch, scratch + kScratch);
  FUZZ_CHECK(used == len);
  FUZZ_CHECK(size_t(total) == n);
  for (int32_t i = 0; i < count; i++) {
    FUZZ_CHECK(sizes[i] == lengths[i]);
    FUZZ_CHECK(lengths[i] == 0 || std::memcmp(data[i], arrays[i], size_t(lengths[i])) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tess_fuzz;
  InputReader in(data, size);
  const uint32_t flags = in.Byte();
  const int32_t level = int32_t(int8_t(in.Byte()));
  const float speed_tradeoff = kSpeedTradeoffs[in.Byte() & 7];
  const uint32_t room_selector = in.Byte();
  const uint32_t bar_selector = in.Byte();
  const uint32_t shape = in.Byte();
  const int32_t count = int32_t(shape & 7) + 1;
  const size_t repeats = size_t(1) << ((shape >> 4) & 3);
  const size_t unit = in.rest_size();
  std::vector<uint8_t> src(unit * repeats);
  for (size_t r = 0; r < repeats; r++)
    for (size_t i = 0; i < unit; i++) src[r * unit + i] = uint8_t(in.rest()[i] + r);
  ExactBuffer exact = CopyExact(src.data(), src.size());
  const size_t n = exact.size();

  CheckByteArray(exact.data(), n, flags, level, speed_tradeoff, Room(room_selector, n), Bar(bar_selector, n));
  CheckGroup(exact.data(), n, count, flags, level, speed_tradeoff, Room(room_selector, n + 5 * size_t(count)),
             Bar(bar_selector, n));
  return 0;
}
