/*
 * Test-side encoders for slices and streams: array coders that fall back to stored arrays, input
 * generators, the offset, length and bit-area serialisers, a greedy LZ planner, stream assemblers
 * and a guarded single-slice decode. TokenPlanner keeps its hash table, its insertion point and
 * three recent distances from one Parse call to the next. AssembleStream cuts data into
 * 0x40000-byte quanta of 0x20000-byte slices, and at each level it falls back to raw bytes when
 * coding does not make the data smaller.
 */
#include "support/slice_writer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace tess_test {

Bytes StoredCoder(const Bytes& data) { return StoredArray(data); }

Bytes HuffmanCoder(const Bytes& data) {
  // Arrays under 32 bytes are stored. Arrays of 256 bytes or more use two groups and
  // kArrayHuffman6, and shorter ones use one group and kArrayHuffman3. The coded form is kept only
  // when its payload is smaller than the data.
  if (data.size() < 32) return StoredArray(data);
  const int groups = data.size() >= 256 ? 2 : 1;
  Bytes payload = HuffmanPayload(data, LengthForm::kC, groups);
  if (payload.size() >= data.size()) return StoredArray(data);
  return CodedArray(groups == 2 ? kArrayHuffman6 : kArrayHuffman3, data.size(), payload);
}

Bytes TansCoder(const Bytes& data) {
  if (data.size() < 64) return StoredArray(data);
  Bytes payload = TansPayload(data, TansWeightsFor(data, 11), 11, WeightForm::kRuns);
  if (payload.size() >= data.size()) return StoredArray(data);
  return CodedArray(kArrayTans, data.size(), payload);
}

// An array whose first byte has bit 7 clear is returned unchanged. A stored array takes its size
// from the low nibble of byte 0 and all of byte 1. A coded array reads a 24-bit big-endian value:
// bits 0 to 9 give the coded size, and bits 10 to 19 give the decoded size minus the coded size
// minus 1. For example, (5 << 10) | 20 gives 20 coded bytes and 26 decoded.
Bytes LongHeaderForm(const Bytes& array) {
  if (!(array[0] & 0x80)) return array;
  const uint8_t type = (array[0] >> 4) & 7;
  if (type == kArrayStored) {
    const size_t size = ((array[0] & 0xF) << 8) | array[1];
    return StoredArray(Bytes(array.begin() + 2, array.begin() + 2 + size), HeaderForm::kLong);
  }
  const uint32_t v = (uint32_t(array[0]) << 16) | (uint32_t(array[1]) << 8) | array[2];
  const size_t coded = v & 0x3FF;
  const size_t decoded = ((v >> 10) & 0x3FF) + coded + 1;
  return CodedArray(type, decoded, Bytes(array.begin() + 3, array.begin() + 3 + coded), HeaderForm::kLong);
}

namespace {
using Rng = SliceRng;
}  // namespace

Bytes TextLikeData(size_t n, uint32_t seed) {
  Rng rng(seed);
  static const char* kSyllables[] = {"the", "an", "re", "in",  "on", "er",  "st", "ou",  "ing",  "ti", "ar", "al",
                                     "le",  "co", "de", "pro", "ma", "ver", "si", "ble", "tion", "ex", "ca", "ly"};
  std::vector<std::string> words;
  for (int i = 0; i < 600; ++i) {
    std::string w;
    int k = 1 + int(rng.Below(3));
    for (int j = 0; j < k; ++j) w += kSyllables[rng.Below(24)];
    words.push_back(w);
  }
  Bytes out;
  out.reserve(n + 64);
  while (out.size() < n) {
    if (out.size() > 4096 && rng.Below(16) == 0) {
      // A phrase repeated from not too far back.
      size_t len = 12 + rng.Below(48);
      // The out.size() > 4096 guard keeps out.size() - len positive. With 5000 bytes and len 20,
      // `from` falls in 20..4999, so the copy starts at 0..4979 and always ends before `from`.
      size_t from = out.size() - 1 - rng.Below(uint32_t(std::min<size_t>(out.size() - len, 30000)));
      for (size_t i = 0; i < len; ++i) out.push_back(out[from - len + i]);
      continue;
    }
    double u = rng.Unit();
    // Cubing u pushes the choice toward the front of the list: any u below 0.5 gives an index in
    // the first eighth.
    const std::string& w = words[size_t(u * u * u * words.size())];
    out.insert(out.end(), w.begin(), w.end());
    uint32_t r = rng.Below(100);
    if (r < 8) {
      out.push_back(',');
    } else if (r < 12) {
      out.push_back('.');
      // The continue skips the space added below, so a sentence ends with ". " or with ".\n".
      out.push_back(rng.Below(4) == 0 ? '\n' : ' ');
      continue;
    }
    out.push_back(' ');
  }
  out.resize(n);
  return out;
}

Bytes BinaryLikeData(size_t n, uint32_t seed) {
  Rng rng(seed);
  static const char* kNames[] = {"Mesh0001", "Texture_", "Anim_run", "Anim_idl", "Sound_fx", "Material"};
  Bytes out;
  out.reserve(n + 64);
  uint32_t id = 1000;
  float value = 1.0f;
  while (out.size() < n) {
    if (rng.Below(40) == 0) {
      // An incompressible blob.
      Bytes blob = RandomBytes(32 + rng.Below(200), rng.Next());
      out.insert(out.end(), blob.begin(), blob.end());
      continue;
    }
    uint8_t rec[32] = {};
    // Ids usually grow by 1, and about one time in eight by up to 99 more. The fields are copied
    // in the machine's byte order, and bytes 7, 20 to 23 and 28 to 31 stay zero.
    id += 1 + (rng.Below(8) == 0 ? rng.Below(100) : 0);
    std::memcpy(rec, &id, 4);
    uint16_t type = uint16_t(rng.Below(5));
    std::memcpy(rec + 4, &type, 2);
    rec[6] = uint8_t(rng.Below(3));
    // value takes a random walk, moving by between -0.1 and about +0.099 per record.
    value += float(rng.Below(200)) / 1000.0f - 0.1f;
    std::memcpy(rec + 8, &value, 4);
    float scale = float(1 + rng.Below(4));
    std::memcpy(rec + 12, &scale, 4);
    std::memcpy(rec + 16, kNames[rng.Below(6)], 8);
    // Three records in four have size 4096; the rest get a 20-bit random value.
    uint32_t size = rng.Below(4) == 0 ? rng.Next() & 0xFFFFF : 4096;
    std::memcpy(rec + 24, &size, 4);
    out.insert(out.end(), rec, rec + 32);
  }
  out.resize(n);
  return out;
}

// Writes z zero bits and then v in z + 1 bits, where z is the index of v's top bit: v = 5 gives
// 00101. v must be positive, since __builtin_clz(0) is undefined.
void PutGamma(MsbBitWriter& w, uint32_t v) {
  assert(v > 0);
  const int z = 31 - __builtin_clz(v);
  w.Write(0, z);
  w.Write(v, z + 1);
}

Bytes JoinBitArea(const MsbBitWriter& forward, const MsbBitWriter& backward) {
  // The backward writer's bytes are reversed and placed after the forward bytes, so the two halves
  // meet in the middle of the area.
  return Concat({forward.Finish(), Reversed(backward.Finish())});
}

// With scale 0, an offset below 0x7FFF08 uses l = floor log2(o + 248) and l - 4 extra bits. For
// example, o = 1000 gives 1248, so l = 10, code = 32, nbits = 6 and bits = 78 - 64 = 14. Larger
// offsets have l of at least 16, so the code's low nibble holds l - 16. With a nonzero scale, the
// quotient plus 8 is split into b = floor log2 - 3 extra bits and three top bits below the leading
// one: o = 20 with scale 1 gives 28, b = 1 and code 14.
CodedOffset CodeOffset(uint32_t o, uint32_t scale) {
  CodedOffset c;
  if (scale == 0) {
    assert(o >= 8);
    if (o < 0x7FFF08) {
      const int l = FloorLog2(o + 248);
      c.code = uint8_t(((o - 8) & 0xF) + 16 * (l - 8));
      c.nbits = unsigned(l - 4);
      c.bits = ((o + 248) >> 4) - (1u << c.nbits);
    } else {
      const int l = FloorLog2(o - 0x7EFF00);
      c.code = uint8_t(0xF0 | l);
      c.nbits = unsigned(l);
      c.bits = o - (1u << l) - 0x7EFF00;
    }
    return c;
  }
  const uint32_t q = o / scale;
  const int b = FloorLog2(q + 8) - 3;
  c.code = uint8_t(b * 8 + (((q + 8) >> b) ^ 8));
  c.low = uint8_t(o % scale);
  c.nbits = unsigned(b);
  c.bits = (q + 8) & ((1u << b) - 1);
  return c;
}

// Values of 255 or more write the escape code 255 and keep the remainder for the bit area: 300
// gives 255 and 45.
void PutLengthCode(Bytes& codes, std::vector<uint32_t>& long_lengths, uint32_t v) {
  if (v < 255) {
    codes.push_back(uint8_t(v));
  } else {
    codes.push_back(255);
    long_lengths.push_back(v - 255);
  }
}

// With scale 0 only the codes are written, in the long header form. Otherwise a byte of scale +
// 127 comes first, and low parts follow only from scale 2 on. A caller's low_parts replaces the
// computed lows.
Bytes WriteOffsetCodes(const OffsetLengthStreams& s, const ArrayCoder& coder) {
  Bytes codes, lows;
  for (const CodedOffset& o : s.offsets) {
    codes.push_back(o.code);
    lows.push_back(o.low);
  }
  if (s.scale == 0) return LongHeaderForm(coder(codes));
  Bytes out = Concat({Bytes{uint8_t(s.scale + 127)}, coder(codes)});
  if (s.scale >= 2) out = Concat({out, coder(s.low_parts ? *s.low_parts : lows)});
  return out;
}

// A preset bit_area is written as given. The count goes into the backward half as a gamma of count
// + 1, so a count of 0 is still positive. Offset bits and long lengths each alternate between the
// halves, starting with the forward half. A long length is a gamma of v / 64 + 1 and then its low
// 6 bits: 200 gives a gamma of 4 and then 8.
Bytes WriteBitArea(const OffsetLengthStreams& s) {
  if (s.bit_area) return *s.bit_area;
  MsbBitWriter fwd, bwd;
  PutGamma(bwd, s.long_count.value_or(uint32_t(s.long_lengths.size())) + 1);
  for (size_t i = 0; i < s.offsets.size(); ++i) (i % 2 ? bwd : fwd).Write(s.offsets[i].bits, int(s.offsets[i].nbits));
  for (size_t i = 0; i < s.long_lengths.size(); ++i) {
    MsbBitWriter& w = i % 2 ? bwd : fwd;
    const uint32_t v = s.long_lengths[i];
    PutGamma(w, v / 64 + 1);
    w.Write(v & 63, 6);
  }
  return JoinBitArea(fwd, bwd);
}

// The hash table has 65536 entries, and UINT32_MAX marks an empty slot.
TokenPlanner::TokenPlanner(const Bytes& data, Accept accept, uint32_t min_len, uint32_t min_dist)
    : data_(data), accept_(std::move(accept)), min_len_(min_len), min_dist_(min_dist), table_(1 << 16, UINT32_MAX) {}

// dist may be smaller than the length found, so a match can overlap the bytes it copies, as a run
// does; no byte at or past limit is compared.
uint32_t TokenPlanner::MatchLength(size_t p, size_t dist, size_t limit) const {
  if (dist == 0 || dist > p) return 0;
  uint32_t len = 0;
  while (p + len < limit && data_[p + len] == data_[p + len - dist]) ++len;
  return len;
}

namespace {
uint32_t Hash4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  // The top 16 bits of the product index the 1 << 16 table; the four bytes are read in the
  // machine's byte order.
  return (v * 2654435761u) >> 16;
}
}  // namespace

void TokenPlanner::InsertUpTo(size_t p) {
  for (; inserted_ < p; ++inserted_) {
    // A later position overwrites an earlier one, so each slot holds the latest position with that
    // hash; positions with fewer than 4 bytes left are skipped.
    if (inserted_ + 4 <= data_.size()) table_[Hash4(&data_[inserted_])] = uint32_t(inserted_);
  }
}

std::vector<PlanToken> TokenPlanner::Parse(size_t from, size_t to, size_t limit, size_t* tail) {
  std::vector<PlanToken> plan;
  size_t lit_start = from;
  size_t p = from;
  while (p + min_len_ <= limit) {
    InsertUpTo(p);
    uint32_t best_len = 0, best_dist = 0;
    // Recent distances are tried first, and a hash candidate must beat the best of them by at
    // least 2 bytes to be chosen.
    for (uint32_t d : recent_) {
      uint32_t len = MatchLength(p, d, limit);
      if (len >= min_len_ && len > best_len && (!accept_ || accept_(len, d))) best_len = len, best_dist = d;
    }
    uint32_t cand = table_[Hash4(&data_[p])];
    if (cand != UINT32_MAX && cand < p) {
      uint32_t d = uint32_t(p - cand);
      // A distance below min_dist_ is rounded up to a multiple of it: 3 with min_dist_ 8 becomes
      // 8.
      if (d < min_dist_) d = uint32_t(min_dist_ * ((d + min_dist_ - 1) / min_dist_));
      uint32_t len = MatchLength(p, d, limit);
      if (len >= min_len_ && len > best_len + 1 && (!accept_ || accept_(len, d))) best_len = len, best_dist = d;
    }
    if (best_len == 0) {
      ++p;
      continue;
    }
    plan.push_back({uint32_t(p - lit_start), best_len, best_dist});
    // A new distance moves the three recent slots down one place; a match at the current first
    // distance leaves them as they are.
    if (best_dist != recent_[0]) {
      recent_[2] = recent_[1];
      recent_[1] = recent_[0];
      recent_[0] = best_dist;
    }
    p += best_len;
    lit_start = p;
  }
  // Matching reads up to limit, and the tail counts the literals from the last match end to `to`.
  InsertUpTo(std::min(p, to));
  *tail = to - lit_start;
  return plan;
}

namespace {
void PutBE24(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 16));
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
}  // namespace

Bytes AssembleStream(uint8_t decoder_type, const Bytes& data, const SliceEncoder& encode) {
  Bytes stream;
  // 0x50000 bytes, for example, give a quantum of two slices and then a quantum of one
  // 0x10000-byte slice.
  for (size_t pos = 0; pos < data.size(); pos += 0x40000) {
    const size_t qn = std::min<size_t>(0x40000, data.size() - pos);
    Bytes payload;
    for (size_t s = pos; s < pos + qn; s += 0x20000) {
      const size_t n = std::min<size_t>(0x20000, pos + qn - s);
      auto [slice, mode] = encode(s, n);
      // A slice that does not shrink is replaced by its raw bytes in mode 0.
      if (slice.size() >= n) {
        slice.assign(data.begin() + s, data.begin() + s + n);
        mode = 0;
      }
      Bytes framed = SliceWithHeader(slice, uint32_t(mode));
      payload.insert(payload.end(), framed.begin(), framed.end());
    }
    // When the framed slices together are no smaller than the quantum, the quantum is written as
    // raw bytes behind the two-byte header.
    if (payload.size() >= qn) {
      stream.push_back(0x4C);  // uncompressed block
      stream.push_back(decoder_type);
      stream.insert(stream.end(), data.begin() + pos, data.begin() + pos + qn);
      continue;
    }
    stream.push_back(0x0C);
    stream.push_back(decoder_type);
    // The coded block stores its payload size minus 1 as a 24-bit big-endian value.
    PutBE24(stream, uint32_t(payload.size() - 1));
    stream.insert(stream.end(), payload.begin(), payload.end());
  }
  return stream;
}

// Slices are framed exactly as given, with no fallback to raw bytes.
Bytes SingleQuantumStream(uint8_t decoder_type, const std::vector<std::pair<Bytes, int>>& slices) {
  Bytes payload;
  for (const auto& [slice, mode] : slices) {
    Bytes framed = SliceWithHeader(slice, uint32_t(mode));
    payload.insert(payload.end(), framed.begin(), framed.end());
  }
  return StreamBuilder().Block(decoder_type).LongQuantum(payload).bytes();
}

SliceDecode DecodeOneSlice(SliceDecoder decoder, const Bytes& prefix, size_t n, const Bytes& payload, int mode,
                           size_t slack) {
  const size_t total = prefix.size() + n;
  std::unique_ptr<uint8_t[]> dst(new uint8_t[total + slack]);
  std::copy(prefix.begin(), prefix.end(), dst.get());
  // Output space after the prefix is filled with 0xEE, so bytes the decoder leaves unwritten show
  // up in the result.
  std::fill(dst.get() + prefix.size(), dst.get() + total + slack, 0xEE);
  // The payload gets a heap block of exactly its size, so a read past its end leaves the
  // allocation.
  std::unique_ptr<uint8_t[]> src(new uint8_t[payload.size()]);
  std::copy(payload.begin(), payload.end(), src.get());
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[0x6C000]);
  tess::LzDecodeArgs args{dst.get(),
                          dst.get() + prefix.size(),
                          dst.get() + total,
                          dst.get() + total + slack,
                          src.get(),
                          src.get() + payload.size(),
                          mode,
                          scratch.get(),
                          scratch.get() + 0x6C000};
  int32_t r = decoder(args);
  // The result holds the prefix and the n output bytes; the slack is left out.
  return {r, Bytes(dst.get(), dst.get() + total)};
}
}  // namespace tess_test
