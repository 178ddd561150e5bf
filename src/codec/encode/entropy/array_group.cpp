/*
 * Encodes a group of byte arrays either as a plain list after a 0x80 marker or in the interval
 * form. EncodeArrayGroup tries the list first, so that its cost can bound the interval attempt.
 */
#include "codec/encode/entropy/array_group.h"

#include <cstddef>

#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/interval_arrays.h"

namespace tess {
namespace {

constexpr ptrdiff_t kMinMultiArraySize = 4;

}  // namespace

int32_t EncodeArrayList(uint8_t* dst, uint8_t* dst_end, const uint8_t* const* arrays, const int32_t* lengths,
                        int32_t count, uint32_t entropy_flags, float speed_tradeoff, float* cost, int32_t level) {
  // At least one array is needed, and one byte for the marker.
  if (count <= 0 || dst_end - dst < 1) return -1;
  dst[0] = 0x80;
  uint8_t* op = dst + 1;
  float sum = 1.0f;
  for (int32_t i = 0; i < count; i++) {
    float c = kNoResultCost;
    const int32_t len =
        EncodeByteArrayCompact(op, dst_end, arrays[i], lengths[i], entropy_flags, speed_tradeoff, level, &c);
    // If any single array fails, the whole list fails, and *cost is left as it was.
    if (len < 0) return -1;
    op += len;
    sum += c;
  }
  // The decoder wants at least 4 bytes of a multi-array: one empty array
  // alone (3 bytes) could not be read back at the end of a source.
  if (op - dst < kMinMultiArraySize) return -1;
  *cost = sum;
  return int32_t(op - dst);
}

int32_t EncodeArrayGroup(uint8_t* dst, uint8_t* dst_end, const uint8_t* const* arrays, const int32_t* lengths,
                         int32_t count, uint32_t entropy_flags, float speed_tradeoff, float* cost, int32_t level) {
  constexpr int32_t kMinIntervalLevel = 8;
  // Below level 8, the interval flag is cleared before either encoder sees the flags.
  if (level < kMinIntervalLevel) entropy_flags &= ~kEntropyMultiArrayIntervals;
  float list_cost = *cost;
  const int32_t list_len =
      EncodeArrayList(dst, dst_end, arrays, lengths, count, entropy_flags, speed_tradeoff, &list_cost, level);
  // The interval attempt starts from the list's cost when the list encoded, and from the caller's
  // *cost otherwise.
  float interval_cost = list_len >= 0 ? list_cost : *cost;
  const int32_t interval_len = EncodeIntervalArrays(dst, dst_end, arrays, lengths, count, entropy_flags,
                                                    speed_tradeoff, &interval_cost, level);
  // A non-negative interval result wins, and its cost replaces *cost.
  if (interval_len >= 0) {
    *cost = interval_cost;
    return interval_len;
  }
  if (list_len >= 0) *cost = list_cost;
  return list_len;
}

}  // namespace tess
