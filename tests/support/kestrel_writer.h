// Test-side writer of Kestrel slices: a builder that turns chosen tokens into
// the slice's streams while it computes the output they must decode to, and
// the serialiser of those streams. Tests alter the streams between the two
// steps to build faulty slices.
#pragma once

#include <optional>
#include <vector>

#include "support/slice_writer.h"

namespace tess_test {

// The raw contents of one Kestrel slice.
struct KestrelSlice {
  Bytes initial;   // the 8 raw bytes of the slice at output position 0
  Bytes literals;  // literal-stream bytes (delta-coded in mode 0)
  Bytes tokens;
  std::optional<uint32_t> token_split;  // written when set
  std::vector<uint32_t> near;
  bool near_split = false;        // 0xFFFF form: arrays of the high and the low bytes
  std::optional<Bytes> near_low;  // replaces the low-byte array of that form
  std::vector<uint32_t> far[2];
  Bytes lengths;  // the length stream, as written
  int mode = 0;
};

// The slice payload. Far values of 0xC00000 and up take the 4-byte form; far
// counts of 0xFFF and up the escaped form.
Bytes WriteKestrelSlice(const KestrelSlice& s, const ArrayCoder& coder = StoredCoder);

class KestrelSliceBuilder {
 public:
  // A slice of `slice_len` bytes that continues `out`, the output before it.
  // `out` grows with every token: it is the output the slice must decode to.
  // A slice at position 0 starts with `initial` (8 bytes).
  KestrelSliceBuilder(Bytes& out, size_t slice_len, int mode, const Bytes& initial = RandomBytes(8, 8));

  // Short token: up to 7 literals, then a match of up to 15 bytes at a new
  // near offset (at least 3 bytes), or at the recent offset when near is 0.
  KestrelSliceBuilder& Short(const Bytes& lits, uint32_t match_len, uint32_t near = 0);
  // Token 0: 64 or more literals.
  KestrelSliceBuilder& LongLiterals(const Bytes& lits);
  // Token 1: a match of 91 or more bytes at a new near offset.
  KestrelSliceBuilder& LongNear(uint32_t match_len, uint32_t near);
  // A match at a far offset `value` back from the half start: token 3-0x17
  // for 8 to 28 bytes, token 2 for 29 and more (or always with long_form).
  KestrelSliceBuilder& Far(uint32_t match_len, uint32_t value, bool long_form = false);
  // A literal run and a match (length 0: none) at any distance, in the token
  // forms an encoder would choose.
  KestrelSliceBuilder& Add(const Bytes& lits, uint32_t match_len, uint32_t distance);

  // Fills the rest of the first half with `lits` (exactly remaining() bytes)
  // and moves on to the second half.
  KestrelSliceBuilder& EndHalf(const Bytes& lits);
  // Fills the rest of the slice with `lits` and returns the streams.
  KestrelSlice Finish(const Bytes& lits);

  size_t remaining() const;  // bytes left in the current half
  size_t half_start() const { return slice_start_ + 0x10000 * half_; }
  uint32_t recent() const { return uint32_t(dist_); }

 private:
  void PutLiterals(const Bytes& lits);
  void PutMatch(size_t len, size_t dist);
  void PutLength(uint32_t v);

  Bytes& out_;
  size_t slice_start_;
  size_t slice_len_;
  int half_ = 0;
  size_t dist_ = 8;
  KestrelSlice s_;
};

// A whole Kestrel stream for `data`, planned by TokenPlanner.
Bytes KestrelStreamFromPlan(const Bytes& data, int mode, const ArrayCoder& coder = StoredCoder);

}  // namespace tess_test
