/*
 * Encodes a slice's new distances either as plain offset codes or as scaled codes with optional
 * low parts. Each choice is costed in bytes plus decode time weighted by speed_tradeoff.
 * ChooseScale picks the scale whose ScaleCost estimate is lowest, from candidates that depend on
 * the level. EncodeOffsetStreams writes the plain form straight into dst and builds the scaled
 * form in a heap work area, copying it over only when it is cheaper once extra-bit bytes are
 * counted.
 */
#include "codec/encode/falcon/offset_streams.h"

#include <cstring>

#include "codec/common/heap_array.h"
#include "codec/encode/entropy/array_cost.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/byte_histogram.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/time_models.h"

namespace tess {

float TimeOffsetsPlain(int32_t offsets) {
  const float k = float(offsets);
  return MeanOfFour(62.07f + 7.186f * k, 43.106f + 8.891f * k, 135.58f + 12.846f * k, 62.485f + 7.566f * k);
}

float TimeOffsetsScaled(int32_t offsets) {
  const float k = float(offsets);
  return MeanOfFour(75.901f + 8.183f * k, 80.014f + 6.598f * k, 152.175f + 14.464f * k, 74.069f + 8.403f * k);
}

float TimeOffsetLowParts(int32_t offsets) {
  const float k = float(offsets);
  return MeanOfFour(28.0f + 0.595f * k, 53.0f + 1.05f * k, 62.0f + 1.179f * k, 33.0f + 0.567f * k);
}

namespace {

// The estimated price of coding the distances at scale s: code array, extra
// bits and, above scale 1, the low parts with their decode time.
float ScaleCost(const uint32_t* distances, int32_t k, uint32_t s, float speed_tradeoff) {
  // A scaled code's extra bit count is code >> 3. Bits are rounded up to whole bytes for the code
  // array, the extra bits and the low parts.
  ByteHistogram codes{};
  uint32_t low[128] = {};
  uint64_t extra = 0;
  for (int32_t i = 0; i < k; ++i) {
    const uint32_t code = ScaledOffsetCode(distances[i], s);
    codes.count[code & 0xFF] += 1;
    extra += code >> 3;
    if (s > 1) low[distances[i] % s] += 1;
  }
  float cost = float((EstimateArrayBits(codes.count, 256, uint32_t(k)) + 7) / 8) + float((extra + 7) / 8);
  if (s > 1) {
    cost = cost + TimeOffsetLowParts(k) * speed_tradeoff;
    cost = cost + float((EstimateArrayBits(low, 128, uint32_t(k)) + 7) / 8);
    cost = cost + TimeHuffman3(k, 128) * speed_tradeoff;
  }
  return cost;
}

// Scale 1 is always a candidate. Above level 7, with at least 32 distances, every scale from 2 to
// 128 is tried. Levels 4 to 7 add at most four frequent small distances, and lower levels keep
// scale 1.
uint32_t ChooseScale(const uint32_t* distances, int32_t k, const OffsetStreamsArgs& args) {
  uint32_t candidates[128];
  int count = 0;
  candidates[count++] = 1;
  if (args.level > 7) {
    if (k >= 32)
      for (uint32_t s = 2; s <= 128; ++s) candidates[count++] = s;
  } else if (args.level >= 4) {
    // The four distances up to 128 that occur most often (ties to the
    // smaller), those above 1.
    uint32_t seen[129] = {};
    for (int32_t i = 0; i < k; ++i)
      if (distances[i] <= 128) seen[distances[i]] += 1;
    // The scan starts with best at 0, whose count stays 0, and replaces it only on a strictly
    // larger count. The smallest distance therefore wins ties, and none at or below 128 ends the
    // picks. A pick of 1 uses up a turn without adding a candidate.
    for (int pick = 0; pick < 4; ++pick) {
      uint32_t best = 0;
      for (uint32_t d = 1; d <= 128; ++d)
        if (seen[d] > seen[best]) best = d;
      if (best == 0) break;
      seen[best] = 0;
      if (best > 1) candidates[count++] = best;
    }
  }
  // The first candidate sets the baseline and only a strictly cheaper one replaces it, so ties
  // keep the earlier, smaller scale.
  uint32_t chosen = 1;
  float best_cost = 0;
  for (int i = 0; i < count; ++i) {
    const float c = ScaleCost(distances, k, candidates[i], args.speed_tradeoff);
    if (i == 0 || c < best_cost) {
      best_cost = c;
      chosen = candidates[i];
    }
  }
  return chosen;
}

}  // namespace

// The plain form exists only when the minimum distance is 8. plain_extra sums its extra bits for
// the final comparison.
int32_t EncodeOffsetStreams(uint8_t* dst, uint8_t* dst_end, uint8_t* codes, const uint32_t* distances, int32_t k,
                            const OffsetStreamsArgs& args, float* cost, uint32_t* scale) {
  const float st = args.speed_tradeoff;
  *scale = 0;
  int32_t plain_len = -1;
  float plain_cost = kNoResultCost;
  uint64_t plain_extra = 0;
  if (args.minimum == 8) {
    float c = kNoResultCost;
    plain_len = EncodeByteArray(dst, dst_end, codes, k, args.entropy_flags, st, args.level, &c, nullptr);
    if (plain_len >= 0) {
      plain_cost = c + TimeOffsetsPlain(k) * st;
      for (int32_t i = 0; i < k; ++i) plain_extra += PlainOffsetExtraBits(codes[i]);
    }
  }
  if (args.allow_scaled) {
    const uint32_t s = ChooseScale(distances, k, args);
    // The work area of 4 (k + 64) bytes holds the k scaled codes, the k low parts and 2k + 256
    // bytes of output.
    HeapArray<uint8_t> work = HeapArray<uint8_t>::Uninitialized(4 * (size_t(k) + 64));
    if (!work) return -1;
    uint8_t* scaled_codes = work.data();
    uint8_t* low = scaled_codes + k;
    uint8_t* out = low + k;
    uint8_t* out_end = work.data() + work.size();
    uint64_t extra = 0;
    bool valid = true;
    // Any code above 215 invalidates the scaled form, since the decoder would reject it.
    for (int32_t i = 0; i < k; ++i) {
      const uint32_t code = ScaledOffsetCode(distances[i], s);
      valid = valid && code <= kMaxScaledOffsetCode;
      scaled_codes[i] = uint8_t(code);
      low[i] = uint8_t(distances[i] % s);
      extra += code >> 3;
    }
    int32_t len = -1;
    float scaled_cost = kNoResultCost;
    if (valid) {
      // The scale byte leads the stream; scale 1 is written as 128.
      out[0] = uint8_t(s + 127);
      float code_cost = kNoResultCost;
      const int32_t a =
          EncodeByteArrayCompact(out + 1, out_end, scaled_codes, k, args.entropy_flags, st, args.level, &code_cost);
      float low_cost = 0;
      int32_t b = 0;
      if (a >= 0 && s > 1) {
        low_cost = kNoResultCost;
        b = EncodeByteArrayCompact(out + 1 + a, out_end, low, k, args.entropy_flags, st, args.level, &low_cost);
      }
      if (a >= 0 && b >= 0) {
        len = 1 + a + b;
        const float time = s > 1 ? TimeOffsetsScaled(k) + TimeOffsetLowParts(k) : TimeOffsetsScaled(k);
        // The 1.0 pays for the scale byte.
        scaled_cost = ((code_cost + 1.0f) + low_cost) + time * st;
      }
    }
    // A scaled form that loses leaves dst holding the plain output. One that wins overwrites it,
    // and codes receives the scaled codes.
    if (len >= 0 && float((extra + 7) / 8) + scaled_cost < float((plain_extra + 7) / 8) + plain_cost) {
      if (dst_end - dst < len) return -1;
      std::memcpy(dst, out, size_t(len));
      std::memcpy(codes, scaled_codes, size_t(k));
      *scale = s;
      *cost = scaled_cost;
      return len;
    }
  }
  if (plain_len < 0) return -1;
  *cost = plain_cost;
  return plain_len;
}

}  // namespace tess
