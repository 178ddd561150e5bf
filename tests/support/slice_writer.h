// What the test-side slice writers of every codec share: writing streams as
// byte arrays, MSB-first bit streams, a small greedy match finder that turns
// data into a token plan, sample data, and the assembly of whole streams from
// slices.
//
// Nothing here checks what it writes beyond what it needs to stay
// consistent, so that tests can build faulty streams on purpose.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "codec/decode/lz/lz_decode_args.h"
#include "support/array_decode.h"
#include "support/array_writer.h"
#include "support/stream_builder.h"

namespace tess_test {

// The writers' small deterministic generator (64-bit LCG, top bits out).
struct SliceRng {
  uint64_t s;
  explicit SliceRng(uint32_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s >> 33);
  }
  uint32_t Below(uint32_t n) { return uint32_t((uint64_t(Next()) * n) >> 31); }
  double Unit() { return Next() / 2147483648.0; }
};

// Writes one stream as a byte array (header and payload).
using ArrayCoder = std::function<Bytes(const Bytes&)>;

// Array coders for the slice writers: stored arrays (the default), and
// Huffman or tANS arrays where those come out smaller than the data (stored
// otherwise).
Bytes StoredCoder(const Bytes& data);
Bytes HuffmanCoder(const Bytes& data);
Bytes TansCoder(const Bytes& data);

// The same array with its header in the long form, whose first byte has
// bit 7 clear (where a slice needs that to tell the array from a marker).
Bytes LongHeaderForm(const Bytes& array);

// Sample data with the statistics of the two usual kinds of content: words
// and punctuation with repeated phrases, and records of small integers,
// floats and identifiers.
Bytes TextLikeData(size_t n, uint32_t seed = 1);
Bytes BinaryLikeData(size_t n, uint32_t seed = 1);

// z zero bits, then v (> 0) in z + 1 bits, z = floor(log2 v).
void PutGamma(MsbBitWriter& w, uint32_t v);

// A bit area: the forward stream's bytes, then the backward stream's bytes
// in reverse, so that the backward stream is read from the area's end.
Bytes JoinBitArea(const MsbBitWriter& forward, const MsbBitWriter& backward);

// ---------------------------------------------------------------------------
// Offsets and lengths of Falcon and Condor slices.

// One new offset: its code byte, its low part (scale 2 and up) and its extra
// bits in the bit area.
struct CodedOffset {
  uint8_t code = 0;
  uint8_t low = 0;
  uint32_t bits = 0;
  unsigned nbits = 0;
};

// The coding of a distance: plain (scale 0, distance at least 8) or scaled
// (scale 1 to 128).
CodedOffset CodeOffset(uint32_t distance, uint32_t scale);

// Length codes of a literal run or match length v measured from its smallest
// long value (v = count - 3 for Falcon literals, for instance): the code v
// when below 255, else 255 and the long length v - 255.
void PutLengthCode(Bytes& codes, std::vector<uint32_t>& long_lengths, uint32_t v);

// The offset and length side of a Falcon or Condor slice.
struct OffsetLengthStreams {
  uint32_t scale = 0;  // 0: plain codes; 1 to 128: scaled
  std::vector<CodedOffset> offsets;
  Bytes length_codes;
  std::vector<uint32_t> long_lengths;  // in the order of the 255 codes
  std::optional<uint32_t> long_count;  // written instead of long_lengths.size()
  std::optional<Bytes> bit_area;       // written instead of the area from the above
  std::optional<Bytes> low_parts;      // written instead of the offsets' low parts
};

// The scale byte and the offset-code array (long header form for plain
// codes, whose first byte must have bit 7 clear), and for scale 2 and up the
// low-part array.
Bytes WriteOffsetCodes(const OffsetLengthStreams& s, const ArrayCoder& coder);

// The bit area: the long-length count on the backward stream, the offsets'
// extra bits and then the long lengths alternately forward and backward.
Bytes WriteBitArea(const OffsetLengthStreams& s);

// One step of a token plan: `lits` literal bytes, then a match of `len`
// bytes from `dist` bytes back (len 0: no match).
struct PlanToken {
  uint32_t lits = 0;
  uint32_t len = 0;
  uint32_t dist = 0;
};

// A greedy token planner over `data`, enough to give the slice writers
// realistic token plans: at each position it tries the three last distances
// and one hashed candidate, and only takes matches that `accept` allows
// (length, distance).
class TokenPlanner {
 public:
  using Accept = std::function<bool(uint32_t len, uint32_t dist)>;
  explicit TokenPlanner(const Bytes& data, Accept accept = nullptr, uint32_t min_len = 4, uint32_t min_dist = 8);

  // Plans [from, to): every match ends by `limit` (<= to). The bytes behind
  // the last match are left as trailing literals, their count in *tail.
  std::vector<PlanToken> Parse(size_t from, size_t to, size_t limit, size_t* tail);

 private:
  uint32_t MatchLength(size_t p, size_t dist, size_t limit) const;
  void InsertUpTo(size_t p);

  const Bytes& data_;
  Accept accept_;
  uint32_t min_len_;
  uint32_t min_dist_;
  std::vector<uint32_t> table_;
  size_t inserted_ = 0;
  uint32_t recent_[3] = {0, 0, 0};
};

// A whole stream for `data`: one block header per 256 KiB, one quantum per
// block, slices of 128 KiB. `encode` writes a slice's payload and returns it
// with its mode; a payload that is not smaller than the slice is replaced by
// a stored slice, and a quantum that does not shrink by an uncompressed
// block.
using SliceEncoder = std::function<std::pair<Bytes, int>(size_t pos, size_t n)>;
Bytes AssembleStream(uint8_t decoder_type, const Bytes& data, const SliceEncoder& encode);

// A stream of one block and one quantum holding the given slices (payload,
// mode), written as they are.
Bytes SingleQuantumStream(uint8_t decoder_type, const std::vector<std::pair<Bytes, int>>& slices);

// Runs a slice decoder on one payload. The destination holds `prefix` (the
// output before the slice) and then the slice's n bytes; it is allocated at
// exactly that size plus `slack` writable bytes, and the payload at exactly
// its size, so that AddressSanitizer sees any access past either. `output`
// is the whole destination (prefix and slice) after the call.
struct SliceDecode {
  int32_t result;
  Bytes output;
};
using SliceDecoder = int32_t (*)(const tess::LzDecodeArgs&);
SliceDecode DecodeOneSlice(SliceDecoder decoder, const Bytes& prefix, size_t n, const Bytes& payload, int mode,
                           size_t slack = 0);

}  // namespace tess_test
