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

#include "codec/decode/lz_decode_args.h"
#include "support/stream_builder.h"

namespace tess_test {

// Writes one stream as a byte array (header and payload).
using ArrayCoder = std::function<Bytes(const Bytes&)>;

// Stored byte arrays: the 2-byte header up to 4095 bytes, the 3-byte one
// above; StoredArrayLong always uses the 3-byte header (first byte with bit 7
// clear).
Bytes StoredArray(const Bytes& data);
Bytes StoredArrayLong(const Bytes& data);

// A multi-array without source arrays: 0x80, then each array in turn.
Bytes ArrayListMultiArray(const std::vector<Bytes>& arrays, const ArrayCoder& coder = StoredArray);

Bytes RandomBytes(size_t n, uint32_t seed);
Bytes Concat(std::initializer_list<Bytes> parts);

// Sample data with the statistics of the two usual kinds of content: words
// and punctuation with repeated phrases, and records of small integers,
// floats and identifiers.
Bytes TextLikeData(size_t n, uint32_t seed = 1);
Bytes BinaryLikeData(size_t n, uint32_t seed = 1);

// An MSB-first bit stream. A backward stream's bytes are read from the end
// of its area, in falling address order; JoinBitArea places them there.
class MsbBits {
 public:
  void Put(uint64_t value, unsigned nbits);
  // z zero bits, then v (> 0) in z + 1 bits, z = floor(log2 v).
  void PutGamma(uint64_t v);
  Bytes bytes() const;  // padded with zero bits to a whole byte
  size_t bit_count() const { return nbits_; }

 private:
  Bytes bytes_;
  size_t nbits_ = 0;
};

// The forward stream's bytes, then the backward stream's bytes in reverse.
Bytes JoinBitArea(const MsbBits& forward, const MsbBits& backward);

// One step of a token plan: `lits` literal bytes, then a match of `len`
// bytes from `dist` bytes back (len 0: no match).
struct PlanToken {
  uint32_t lits = 0;
  uint32_t len = 0;
  uint32_t dist = 0;
};

// A greedy hash-chain-free match finder over `data`, enough to give the
// writers realistic token plans: it tries the three last distances and one
// hashed candidate per position, and only takes matches that `accept`
// allows (length, distance).
class GreedyMatcher {
 public:
  using Accept = std::function<bool(uint32_t len, uint32_t dist)>;
  explicit GreedyMatcher(const Bytes& data, Accept accept = nullptr, uint32_t min_len = 4, uint32_t min_dist = 8);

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
