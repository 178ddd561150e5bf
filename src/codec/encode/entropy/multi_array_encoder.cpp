// Split payloads: the part count (below 0x80), then each part as a byte
// array with a short header where one fits. The parts are built in a buffer
// of src_len bytes (a split that does not fit there cannot win) and may not
// be split themselves. A payload whose first byte has bit 7 set is instead a
// multi-array with one output: the interval form.
#include "codec/encode/entropy/multi_array_encoder.h"

#include <algorithm>
#include <cstring>

#include "codec/common/heap_array.h"
#include "codec/encode/entropy/array_split.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/interval_arrays.h"

namespace tess {
namespace {

constexpr int32_t kMinMultiArraySize = 96;
constexpr int32_t kMaxTwoPartSize = 1535;
// The split header: 5 header bytes of the array plus the part count.
constexpr float kSplitOverhead = 6.0f;
// The interval form must beat the split by its own header overhead.
constexpr float kIntervalOverhead = 5.0f;

int32_t WriteSplit(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len, const SplitPart* parts,
                   int32_t count, uint32_t entropy_flags, float speed_tradeoff, int32_t level, float bar, float* cost) {
  HeapArray<uint8_t> buf = HeapArray<uint8_t>::Uninitialized(size_t(src_len));
  if (!buf) return -1;
  uint8_t* const end = buf.data() + src_len;
  buf[0] = uint8_t(count);
  uint8_t* op = buf.data() + 1;
  const uint32_t part_flags = entropy_flags & ~kEntropyTryMultiArray;
  // Two parts: (c1 + c2) + 6; more: ((6 + c1) + c2) + ...
  float sum = count == 2 ? 0.0f : kSplitOverhead;
  for (int32_t i = 0; i < count; i++) {
    float c = kNoResultCost;
    // The boundary search kept every part's histogram up to date.
    const int32_t len = EncodeByteArrayCompactWithHistogram(op, end, src + parts[i].start, parts[i].len, parts[i].hist,
                                                            part_flags, speed_tradeoff, level, &c);
    if (len < 0) return -1;
    op += len;
    sum += c;
  }
  if (count == 2) sum += kSplitOverhead;
  const int32_t length = int32_t(op - buf.data());
  if (!(bar > sum) || length > dst_end - dst) return -1;
  std::memcpy(dst, buf.data(), size_t(length));
  *cost = sum;
  return length;
}

}  // namespace

int32_t EncodeMultiArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                         const ByteHistogram& histogram, int32_t level, uint32_t entropy_flags, float speed_tradeoff,
                         float bar, float* cost) {
  if (src_len < kMinMultiArraySize) return -1;
  HeapArray<SplitPart> parts = HeapArray<SplitPart>::Uninitialized(size_t(MaxSplitParts(level)));
  if (!parts) return -1;
  const int32_t count = src_len > kMaxTwoPartSize
                            ? FindManyPartSplit(src, src_len, level, speed_tradeoff, parts.data())
                            : FindTwoPartSplit(src, src_len, histogram, speed_tradeoff, parts.data());
  float split_cost = kNoResultCost;
  const int32_t split_len = count ? WriteSplit(dst, dst_end, src, src_len, parts.data(), count, entropy_flags,
                                               speed_tradeoff, level, bar, &split_cost)
                                  : -1;
  if (split_len < 0) split_cost = kNoResultCost;

  if (entropy_flags & kEntropyMultiArrayIntervals) {
    float interval_cost = std::min(bar, split_cost) - kIntervalOverhead;
    const int32_t len =
        EncodeIntervalArrays(dst, dst_end, &src, &src_len, 1, entropy_flags, speed_tradeoff, &interval_cost, level);
    if (len > 0) {
      *cost = interval_cost + kIntervalOverhead;
      return len;
    }
  }
  if (split_len < 0) return -1;
  *cost = split_cost;
  return split_len;
}

}  // namespace tess
