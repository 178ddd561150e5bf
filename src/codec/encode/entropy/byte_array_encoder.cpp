// The method choice.
//
// Stored arrays cost their length plus 3 and need no decode time; every
// other form is priced with its time model. The forms are tried from the
// cheapest to decode to the costliest, each against the best cost so far:
//
//   1. one repeated byte: a fill array (the stored form is not considered);
//   2. run-length (kEntropyTryRle), built in a side buffer no larger than
//      the largest result that could still win;
//   3. Huffman, for 32 bytes or more;
//   4. tANS (kEntropyTryTans);
//   5. the multi-array form (kEntropyTryMultiArray).
//
// At levels below 3 a source whose most frequent byte is rarer than 1 in 128
// is not worth the attempts and is stored. Every attempt writes behind the
// 5-byte header at dst only after its own checks pass, so a later winner
// simply overwrites an earlier one; a Huffman result that came out longer
// than the source counts as having overwritten it. Huffman itself is priced
// to the byte first and written at the end, when nothing beat it.
#include "codec/encode/entropy/byte_array_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "codec/common/byte_array_format.h"
#include "codec/common/mem.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/huffman_encoder.h"
#include "codec/encode/entropy/multi_array_encoder.h"
#include "codec/encode/entropy/rle_encoder.h"
#include "codec/encode/entropy/tans_encoder.h"
#include "codec/encode/entropy/time_models.h"

namespace tess {
namespace {

// Sources up to this long are always stored.
constexpr int32_t kAlwaysStoredMaxSize = 32;
// Fill arrays start at this length; shorter ones are stored.
constexpr int32_t kMinFillSize = 6;
// Below this length the split forms are always tried.
constexpr int32_t kMultiArrayAlwaysBelow = 0x20000;
// The run-length encoder codes its literal part only up to about this
// length.
constexpr int32_t kRleCodedLiteralsMaxSize = 0xC000;
// Compacting is tried on arrays up to this long.
constexpr int32_t kCompactMaxEncodedSize = 4100;

}  // namespace

int32_t WriteStoredArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t len) {
  if (len < 0 || uint32_t(len) > kStoredLongMaxSize || dst_end - dst < len + int32_t(kStoredLongHeaderSize)) return -1;
  StoreBE24(dst, uint32_t(len));
  if (len) std::memcpy(dst + kStoredLongHeaderSize, src, size_t(len));
  return len + int32_t(kStoredLongHeaderSize);
}

uint8_t* WriteArrayHeader(uint8_t* dst, uint32_t type, int32_t src_len, int32_t payload_len) {
  const uint32_t size_minus_one = uint32_t(src_len - 1);
  dst[0] = uint8_t(type * 16 + (size_minus_one >> 14));
  StoreBE32(dst + 1, uint32_t(payload_len) + (size_minus_one << 18));
  return dst + kCodedLongHeaderSize + payload_len;
}

int32_t CompactArrayHeader(uint8_t* dst, int32_t encoded_len, float* cost) {
  if (encoded_len > kCompactMaxEncodedSize) return encoded_len;
  ArrayHeader h;
  if (!ParseArrayHeader(dst, dst + encoded_len, &h) || (dst[0] & 0x80)) return encoded_len;
  const int32_t d = int32_t(h.decoded_size);
  if (h.type == kArrayStored) {
    if (uint32_t(d) > kStoredShortMaxSize) return encoded_len;
    dst[0] = uint8_t(0x80 | (d >> 8));
    dst[1] = uint8_t(d);
    std::memmove(dst + kStoredShortHeaderSize, dst + kStoredLongHeaderSize, size_t(d));
    *cost = *cost - 1.0f;
    return d + int32_t(kStoredShortHeaderSize);
  }
  const int32_t p = encoded_len - int32_t(kCodedLongHeaderSize);
  const int32_t q = d - p - 1;
  if (uint32_t(p) > kCodedShortMaxField || q < 0 || uint32_t(q) > kCodedShortMaxField) return encoded_len;
  StoreBE24(dst, ((h.type | 8) << 20) + (uint32_t(q) << 10) + uint32_t(p));
  std::memmove(dst + kCodedShortHeaderSize, dst + kCodedLongHeaderSize, size_t(p));
  *cost = *cost - 2.0f;
  return p + int32_t(kCodedShortHeaderSize);
}

int32_t EncodeFillArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len, uint32_t entropy_flags,
                        float speed_tradeoff, float* cost) {
  if (src_len < kMinFillSize) {
    *cost = float(src_len + 3);
    return WriteStoredArray(dst, dst_end, src, src_len);
  }
  const uint8_t b = src[0];
  const ptrdiff_t room = dst_end - dst;
  if (entropy_flags & kEntropyFillAsRle) {
    // A one-byte run-length payload: the whole output is that byte.
    if (room > 5) {
      const float c = TimeFill(src_len) * speed_tradeoff + 6.0f;
      if (*cost > c) {
        *cost = c;
        uint8_t* payload = WriteArrayHeader(dst, kArrayRle, src_len, 1) - 1;
        payload[0] = b;
        return 6;
      }
    }
  } else if (room > 7) {
    // A one-symbol Huffman table and no code streams: the bits 0 0 select
    // the sparse list, then 8 bits of symbol count 1 and 8 bits of b.
    const float c = TimeFill(src_len) * speed_tradeoff + 8.0f;
    if (*cost > c) {
      *cost = c;
      uint8_t* payload = WriteArrayHeader(dst, kArrayHuffman3, src_len, 3) - 3;
      payload[0] = 0x00;
      payload[1] = uint8_t(0x40 | (b >> 2));
      payload[2] = uint8_t(b << 6);
      return 8;
    }
  }
  return -1;
}

int32_t EncodeByteArrayWithHistogram(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                                     const ByteHistogram& histogram, uint32_t entropy_flags, float speed_tradeoff,
                                     int32_t level, float* cost) {
  const ptrdiff_t room = dst_end - dst;
  if (room < ptrdiff_t(src_len) + ptrdiff_t(kCodedLongHeaderSize)) return -1;
  const uint32_t max_count = *std::max_element(histogram.count, histogram.count + 256);
  if (src_len != 0 && max_count == uint32_t(src_len))
    return EncodeFillArray(dst, dst_end, src, src_len, entropy_flags, speed_tradeoff, cost);

  const float stored_cost = float(src_len + 3);
  float best = std::min(*cost, stored_cost);
  float chosen_cost = kNoResultCost;
  uint32_t chosen_type = kArrayStored;
  int32_t chosen_len = src_len;
  uint8_t* payload = dst + kCodedLongHeaderSize;
  // Huffman is priced exactly without writing; it is written only when no
  // later form beats it.
  HuffmanPlan huffman;
  bool huffman_pending = false;

  if (level >= 3 || max_count >= uint32_t(src_len >> 7)) {
    // With later forms to try, Huffman is priced first and written only if
    // it stays the cheapest; its price also tells the run-length attempt
    // when it cannot matter (Huffman would replace it), so that it gives up
    // before coding its literals.
    const bool try_huffman = src_len >= kAlwaysStoredMaxSize;
    // (Pricing first costs a pass over the source: worth it when a later
    // form may win, or when the run-length attempt would code its literals.)
    const bool rle_codes_literals = (entropy_flags & kEntropyTryRle) && (entropy_flags & kEntropyRleCodedLiterals) &&
                                    src_len <= kRleCodedLiteralsMaxSize;
    const bool plan_first =
        try_huffman && ((entropy_flags & (kEntropyTryTans | kEntropyTryMultiArray)) != 0 || rle_codes_literals);
    float huffman_cost = best;
    int32_t huffman_type = 0;
    int32_t huffman_len = -1;
    if (plan_first)
      huffman_len = PlanHuffmanArray(payload, dst_end, src, src_len, histogram, speed_tradeoff, &huffman_cost,
                                     &huffman_type, entropy_flags, level, &huffman);
    if (entropy_flags & kEntropyTryRle) {
      const float t = TimeRle(src_len) * speed_tradeoff + 5.0f;
      const int64_t rle_room = std::min<int64_t>(room - ptrdiff_t(kCodedLongHeaderSize), int64_t(best - t));
      if (rle_room > 0) {
        // Huffman beats a run-length cost r when r > its bar price.
        float rle_bar = best;
        if (huffman_len >= 0 && huffman_len <= src_len)
          rle_bar = std::min(best, std::nextafter(huffman.bar_cost, kNoResultCost));
        std::unique_ptr<uint8_t[]> tmp(new (std::nothrow) uint8_t[size_t(rle_room)]);
        float rle_cost = kNoResultCost;
        const int32_t len = tmp ? EncodeRleArray(tmp.get(), tmp.get() + rle_room, src, src_len, speed_tradeoff,
                                                 &rle_cost, entropy_flags, level, &histogram, rle_bar)
                                : -1;
        if (len >= 0 && len <= rle_room && best > rle_cost) {
          std::memcpy(payload, tmp.get(), size_t(len));
          chosen_cost = best = rle_cost;
          chosen_type = kArrayRle;
          chosen_len = len;
        }
      }
    }
    if (try_huffman) {
      int32_t len;
      if (plan_first) {
        // The plan met the bar it was priced against; it meets the bar as it
        // stands now exactly when its bar price is below it.
        len = huffman_len >= 0 && huffman.bar_cost < best ? huffman_len : -1;
      } else {
        huffman_cost = best;
        len = EncodeHuffmanArray(payload, dst_end, src, src_len, histogram, speed_tradeoff, &huffman_cost,
                                 &huffman_type, entropy_flags, level);
      }
      if (len > src_len) {
        // Writing it would have overwritten the run-length payload.
        chosen_cost = kNoResultCost;
      } else if (len >= 0) {
        chosen_cost = best = huffman_cost;
        chosen_type = uint32_t(huffman_type);
        chosen_len = len;
        huffman_pending = plan_first;
      }
      if (entropy_flags & kEntropyTryTans) {
        float tans_cost = best;
        const int32_t tans_len = EncodeTansArray(payload, dst_end, src, src_len, histogram, speed_tradeoff, &tans_cost);
        if (tans_len >= 0) {
          chosen_cost = best = tans_cost;
          chosen_type = kArrayTans;
          chosen_len = tans_len;
          huffman_pending = false;
        }
      }
      // Large arrays try the split forms only when something beat the
      // caller's bar already.
      if ((entropy_flags & kEntropyTryMultiArray) && (*cost > chosen_cost || src_len < kMultiArrayAlwaysBelow)) {
        float multi_cost = kNoResultCost;
        const int32_t multi_len = EncodeMultiArray(payload, dst_end, src, src_len, histogram, level, entropy_flags,
                                                   speed_tradeoff, best, &multi_cost);
        if (multi_len >= 0) {
          chosen_cost = best = multi_cost;
          chosen_type = kArraySplit;
          chosen_len = multi_len;
          huffman_pending = false;
        }
      }
    }
  }

  if (stored_cost > chosen_cost) {
    if (huffman_pending && WriteHuffmanArray(&huffman, payload, dst_end, src, src_len) < 0) return -1;
    *cost = chosen_cost;
    WriteArrayHeader(dst, chosen_type, src_len, chosen_len);
    return chosen_len + int32_t(kCodedLongHeaderSize);
  }
  if (stored_cost >= *cost || uint32_t(src_len) >= kArrayMaxSize) return -1;
  StoreBE24(dst, uint32_t(src_len));
  if (src_len) std::memcpy(dst + kStoredLongHeaderSize, src, size_t(src_len));
  *cost = stored_cost;
  return src_len + int32_t(kStoredLongHeaderSize);
}

int32_t EncodeByteArray(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len, uint32_t entropy_flags,
                        float speed_tradeoff, int32_t level, float* cost, ByteHistogram* histogram_out) {
  if (src_len <= kAlwaysStoredMaxSize) {
    *cost = float(src_len + 3);
    return WriteStoredArray(dst, dst_end, src, src_len);
  }
  ByteHistogram histogram;
  CountBytes(src, size_t(src_len), &histogram);
  if (histogram_out) *histogram_out = histogram;
  return EncodeByteArrayWithHistogram(dst, dst_end, src, src_len, histogram, entropy_flags, speed_tradeoff, level,
                                      cost);
}

int32_t EncodeByteArrayCompact(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                               uint32_t entropy_flags, float speed_tradeoff, int32_t level, float* cost) {
  const int32_t len = EncodeByteArray(dst, dst_end, src, src_len, entropy_flags, speed_tradeoff, level, cost, nullptr);
  if (len < 0) return -1;
  return CompactArrayHeader(dst, len, cost);
}

int32_t EncodeByteArrayCompactWithHistogram(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                                            const ByteHistogram& histogram, uint32_t entropy_flags,
                                            float speed_tradeoff, int32_t level, float* cost) {
  int32_t len;
  if (src_len <= kAlwaysStoredMaxSize) {
    *cost = float(src_len + 3);
    len = WriteStoredArray(dst, dst_end, src, src_len);
  } else {
    len =
        EncodeByteArrayWithHistogram(dst, dst_end, src, src_len, histogram, entropy_flags, speed_tradeoff, level, cost);
  }
  if (len < 0) return -1;
  return CompactArrayHeader(dst, len, cost);
}

// Split arrays: a type 5 header, the part count 2, and the two parts with
// short headers. The parts may not use the multi-array form themselves. The
// split's cost then becomes the bar of an attempt on the whole array, made
// in a side buffer so that a failed attempt leaves the split intact.
int32_t EncodeByteArraySplit(uint8_t* dst, uint8_t* dst_end, const uint8_t* src, int32_t src_len,
                             uint32_t entropy_flags, float speed_tradeoff, int32_t level, float* cost,
                             ByteHistogram* histogram_out, int32_t split_pos) {
  if (split_pos == 0 || split_pos == src_len || src_len <= kAlwaysStoredMaxSize)
    return EncodeByteArray(dst, dst_end, src, src_len, entropy_flags, speed_tradeoff, level, cost, histogram_out);

  constexpr int32_t kSplitHeaderSize = int32_t(kCodedLongHeaderSize) + 1;
  if (dst_end - dst < kSplitHeaderSize) return -1;
  const uint32_t part_flags = entropy_flags & ~kEntropyTryMultiArray;
  float first_cost = kNoResultCost;
  const int32_t a = EncodeByteArrayCompact(dst + kSplitHeaderSize, dst_end, src, split_pos, part_flags, speed_tradeoff,
                                           level, &first_cost);
  if (a < 0) return -1;
  float second_cost = kNoResultCost;
  const int32_t b = EncodeByteArrayCompact(dst + kSplitHeaderSize + a, dst_end, src + split_pos, src_len - split_pos,
                                           part_flags, speed_tradeoff, level, &second_cost);
  if (b < 0) return -1;
  const float split_cost = (6.0f + first_cost) + second_cost;

  const ptrdiff_t room = dst_end - dst;
  std::unique_ptr<uint8_t[]> whole(new (std::nothrow) uint8_t[size_t(room)]);
  if (whole) {
    float whole_cost = split_cost;
    const int32_t len = EncodeByteArray(whole.get(), whole.get() + room, src, src_len, entropy_flags, speed_tradeoff,
                                        level, &whole_cost, histogram_out);
    if (len > 0) {
      std::memcpy(dst, whole.get(), size_t(len));
      *cost = whole_cost;
      return len;
    }
  } else if (histogram_out) {
    CountBytes(src, size_t(src_len), histogram_out);
  }
  // The split header can only say "coded smaller than decoded".
  if (a + b + 1 >= src_len || uint32_t(src_len) > kArrayMaxSize) return -1;
  WriteArrayHeader(dst, kArraySplit, src_len, a + b + 1);
  dst[kCodedLongHeaderSize] = 2;
  *cost = split_cost;
  return a + b + kSplitHeaderSize;
}

}  // namespace tess
