#include "codec/decode/lz/offset_length_area.h"

#include "codec/common/cpu_path.h"
#include "codec/common/mem.h"

namespace tess {
namespace {

constexpr unsigned kMaxCountZeros = 18;
constexpr unsigned kMaxLongLengthZeros = 12;
constexpr uint32_t kMaxScaledCode = 215;

// One of the two bit streams of the area. Reads go by bit position: the
// 64-bit window at the current byte, shifted by the bits already used there,
// holds at least 57 valid bits; bytes past the area read as zero. Reads never
// need more than 37 bits at once.
template <bool kBackward>
class AreaBits {
 public:
  AreaBits(const uint8_t* begin, size_t size) : begin_(begin), size_(size) {}

  uint64_t Peek() const {
    const size_t byte = pos_ >> 3;
    uint64_t w;
    // pos_ stays far below 2^60 (reads are bounded by the count limits), so
    // byte + 8 cannot wrap.
    if (byte + 8 <= size_) [[likely]] {
      // Backward: byte j of the stream is begin[size - 1 - j], so the eight
      // bytes from j on, most significant first, are a little-endian load
      // ending at that byte.
      w = kBackward ? LoadLE64(begin_ + size_ - 8 - byte) : LoadBE64(begin_ + byte);
    } else {
      w = 0;
      for (size_t i = 0; i < 8; ++i) {
        const size_t b = byte + i;
        w = (w << 8) | (b < size_ ? (kBackward ? begin_[size_ - 1 - b] : begin_[b]) : 0);
      }
    }
    return w << (pos_ & 7);
  }

  // The next n bits (n <= 32) as an unsigned number; n = 0 gives 0 (the two
  // shifts keep every shift count below 64 without a branch).
  uint32_t Read(unsigned n) {
    uint32_t v = uint32_t((Peek() >> 1) >> (63 - n));
    pos_ += n;
    return v;
  }

  // z zero bits (z <= max_zeros), then z + extra bits beginning with the 1
  // bit. Returns false when there are more zeros.
  bool ReadPrefixed(unsigned max_zeros, unsigned extra, uint32_t* v) {
    const uint64_t w = Peek();
    const unsigned z = w ? unsigned(__builtin_clzll(w)) : 64;
    if (z > max_zeros) return false;
    pos_ += z;
    *v = Read(z + extra);
    return true;
  }

  size_t BytesUsed() const { return (pos_ + 7) >> 3; }

  // Whether the eight bytes from the current byte on lie inside the area:
  // then PeekInside() is Peek() without its test.
  bool Inside() const { return (pos_ >> 3) + 8 <= size_; }

  uint64_t PeekInside() const {
    const size_t byte = pos_ >> 3;
    const uint64_t w = kBackward ? LoadLE64(begin_ + size_ - 8 - byte) : LoadBE64(begin_ + byte);
    return w << (pos_ & 7);
  }

  void Skip(unsigned n) { pos_ += n; }

 private:
  const uint8_t* begin_;
  size_t size_;
  size_t pos_ = 0;
};

using ForwardBits = AreaBits<false>;
using BackwardBits = AreaBits<true>;

uint32_t Saturate(uint64_t d) { return d > kUnreachableDistance ? kUnreachableDistance : uint32_t(d); }

}  // namespace

int32_t ReadOffsetCodes(const uint8_t* ip, const uint8_t* src_end, size_t capacity, bool force_copy,
                        SliceScratch& scratch, OffsetCodes* out) {
  const uint8_t* const start = ip;
  if (ip >= src_end) return -1;
  out->scale = 0;
  out->low = ByteSpan{};
  if (*ip & 0x80) {
    out->scale = uint32_t(*ip++) - 127;
  }
  int32_t used = DecodeSliceArray(ip, src_end, capacity, force_copy, scratch, &out->codes);
  if (used < 0) return -1;
  ip += used;
  if (out->scale >= 2) {
    used = DecodeSliceArray(ip, src_end, capacity, force_copy, scratch, &out->low);
    if (used < 0 || out->low.size != out->codes.size) return -1;
    ip += used;
  }
  return int32_t(ip - start);
}

namespace {

// The distance of plain code c, its extra bits read from `bits`.
template <typename Bits>
inline uint32_t PlainDistance(Bits& bits, uint32_t c) {
  uint64_t d;
  if (c < 0xF0) {
    const unsigned n = (c >> 4) + 4;
    d = 16 * ((uint64_t(1) << n) + bits.Read(n)) + (c & 15) - 248;
  } else {
    // n extra bits and 12 more, read as one number of n + 12 bits.
    const unsigned n = c - 236;
    d = (uint64_t(1) << (n + 12)) + bits.Read(n + 12) + 0x7EFF00;
  }
  return Saturate(d);
}

// PlainDistance for a stream whose next eight bytes lie inside the area:
// both kinds of code take their n extra bits (4 to 31) from one window.
template <typename Bits>
inline uint32_t PlainDistanceInside(Bits& bits, uint32_t c) {
  const unsigned n = c < 0xF0 ? (c >> 4) + 4 : c - 224;
  const uint64_t v = (uint64_t(1) << n) + (bits.PeekInside() >> (64 - n));
  bits.Skip(n);
  if (c < 0xF0) [[likely]] {
    return uint32_t(16 * v + (c & 15) - 248);
  }
  return Saturate(v + 0x7EFF00);
}

// The scaled value q = v - 8 of code c (at most 215), its extra bits read
// from `bits`.
template <typename Bits>
inline uint64_t ScaledValue(Bits& bits, uint32_t c) {
  const unsigned n = c >> 3;
  return ((uint64_t(8 + (c & 7)) << n) + bits.Read(n)) - 8;
}

// ScaledValue for a stream whose next eight bytes lie inside the area.
template <typename Bits>
inline uint64_t ScaledValueInside(Bits& bits, uint32_t c) {
  const unsigned n = c >> 3;
  const uint64_t x = (bits.PeekInside() >> 1) >> (63 - n);
  bits.Skip(n);
  return ((uint64_t(8 + (c & 7)) << n) + x) - 8;
}

// Reads pairs of values (even index forward, odd backward) with `one` from
// index 0 on while both streams' next eight bytes lie inside the area, and
// returns the index of the first value not read, or SIZE_MAX when `one`
// fails.
template <typename One>
inline size_t AlternateInside(ForwardBits& fwd, BackwardBits& bwd, size_t count, One one) {
  size_t i = 0;
  for (; i + 2 <= count && fwd.Inside() && bwd.Inside(); i += 2) {
    if (!one(fwd, i) || !one(bwd, i + 1)) return SIZE_MAX;
  }
  return i;
}

// Reads one value per index i < count, even ones with `even` from the
// forward stream and odd ones from the backward stream. Returns false when
// `one` does.
template <typename One>
inline bool Alternate(ForwardBits& fwd, BackwardBits& bwd, size_t count, One one, size_t i = 0) {
  for (; i + 2 <= count; i += 2) {
    if (!one(fwd, i) || !one(bwd, i + 1)) return false;
  }
  return i == count || one(fwd, i);
}

}  // namespace

namespace {

// The bit area's reader, compiled again for AVX2 and BMI2 (see cpu_path.h),
// where its shifts by a register count take one instruction each.
inline int32_t ReadBitAreaBody(const uint8_t* area, const uint8_t* area_end, const OffsetCodes& offsets,
                               uint32_t* distances, uint32_t* long_lengths) {
  const size_t size = size_t(area_end - area);
  ForwardBits fwd(area, size);
  BackwardBits bwd(area, size);

  uint32_t v;
  if (!bwd.ReadPrefixed(kMaxCountZeros, 1, &v)) return -1;
  const size_t long_count = v - 1;
  if (long_count > kMaxLongLengths) return -1;

  const uint8_t* codes = offsets.codes.data;
  const size_t count = offsets.codes.size;
  bool ok;
  // Each kind first reads the pairs whose windows lie inside the area, then
  // the rest checked.
  size_t i;
  if (offsets.scale == 0) {
    i = AlternateInside(fwd, bwd, count, [&](auto& bits, size_t j) {
      distances[j] = PlainDistanceInside(bits, codes[j]);
      return true;
    });
    ok = i != SIZE_MAX && Alternate(
                              fwd, bwd, count,
                              [&](auto& bits, size_t j) {
                                distances[j] = PlainDistance(bits, codes[j]);
                                return true;
                              },
                              i);
  } else if (offsets.scale == 1) {
    i = AlternateInside(fwd, bwd, count, [&](auto& bits, size_t j) {
      if (codes[j] > kMaxScaledCode) return false;
      distances[j] = Saturate(ScaledValueInside(bits, codes[j]));
      return true;
    });
    ok = i != SIZE_MAX && Alternate(
                              fwd, bwd, count,
                              [&](auto& bits, size_t j) {
                                if (codes[j] > kMaxScaledCode) return false;
                                distances[j] = Saturate(ScaledValue(bits, codes[j]));
                                return true;
                              },
                              i);
  } else {
    const uint64_t scale = offsets.scale;
    const uint8_t* low = offsets.low.data;
    i = AlternateInside(fwd, bwd, count, [&](auto& bits, size_t j) {
      if (codes[j] > kMaxScaledCode) return false;
      distances[j] = Saturate(scale * ScaledValueInside(bits, codes[j]) + low[j]);
      return true;
    });
    ok = i != SIZE_MAX && Alternate(
                              fwd, bwd, count,
                              [&](auto& bits, size_t j) {
                                if (codes[j] > kMaxScaledCode) return false;
                                distances[j] = Saturate(scale * ScaledValue(bits, codes[j]) + low[j]);
                                return true;
                              },
                              i);
  }
  if (!ok) return -1;

  ok = Alternate(fwd, bwd, long_count, [&](auto& bits, size_t j) {
    if (!bits.ReadPrefixed(kMaxLongLengthZeros, 7, &v)) return false;
    long_lengths[j] = v - 64;
    return true;
  });
  if (!ok) return -1;

  if (fwd.BytesUsed() + bwd.BytesUsed() != size) return -1;
  return int32_t(long_count);
}

#if TESS_CPU_AVX2_PATH
TESS_CPU_AVX2 int32_t ReadBitAreaAvx2(const uint8_t* area, const uint8_t* area_end, const OffsetCodes& offsets,
                                      uint32_t* distances, uint32_t* long_lengths) {
  return ReadBitAreaBody(area, area_end, offsets, distances, long_lengths);
}
#endif

}  // namespace

int32_t ReadBitArea(const uint8_t* area, const uint8_t* area_end, const OffsetCodes& offsets, uint32_t* distances,
                    uint32_t* long_lengths) {
#if TESS_CPU_AVX2_PATH
  if (ProcessCpuPath() == CpuPath::kAvx2) return ReadBitAreaAvx2(area, area_end, offsets, distances, long_lengths);
#endif
  return ReadBitAreaBody(area, area_end, offsets, distances, long_lengths);
}

bool ExpandLengths(const ByteSpan& codes, const uint32_t* long_lengths, size_t long_count, uint32_t* lengths) {
  size_t next_long = 0;
  for (size_t i = 0; i < codes.size; ++i) {
    const uint32_t l = codes.data[i];
    if (l != 255) {
      lengths[i] = l + 3;
    } else {
      if (next_long == long_count) return false;
      lengths[i] = long_lengths[next_long++] + 258;
    }
  }
  return next_long == long_count;
}

}  // namespace tess
