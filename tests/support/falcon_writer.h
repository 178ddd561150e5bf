// Test-side writer of Falcon slices: a builder that turns chosen tokens into
// the slice's streams while it computes the output they must decode to, and
// the serialiser of those streams. Tests alter the streams between the two
// steps to build faulty slices.
#pragma once

#include <vector>

#include "support/slice_writer.h"

namespace tess_test {

// The raw contents of one Falcon slice.
struct FalconSlice {
  Bytes initial;   // the 8 raw bytes of the slice at output position 0
  Bytes literals;  // literal-stream bytes (delta-coded in mode 0)
  Bytes tokens;
  OffsetLengthStreams ol;
  int mode = 0;
};

// The slice payload; the literal array always takes the long header form.
Bytes WriteFalconSlice(const FalconSlice& s, const ArrayCoder& coder = StoredCoder);

class FalconSliceBuilder {
 public:
  // A slice of `slice_len` bytes that continues `out`, the output before it;
  // `out` grows with every token. A slice at position 0 starts with
  // `initial` (8 bytes). Scale 0 codes new offsets plainly (each at least 8),
  // 1 to 128 scaled.
  FalconSliceBuilder(Bytes& out, size_t slice_len, int mode, uint32_t scale = 0,
                     const Bytes& initial = RandomBytes(8, 8));

  // A token: the literals, then a match of match_len >= 2 bytes at recent
  // offset k (0 to 2) or at a new distance.
  FalconSliceBuilder& Recent(const Bytes& lits, uint32_t match_len, int k);
  FalconSliceBuilder& New(const Bytes& lits, uint32_t match_len, uint32_t distance);
  // A recent offset when one equals the distance, else a new one.
  FalconSliceBuilder& Add(const Bytes& lits, uint32_t match_len, uint32_t distance);

  // Fills the rest of the slice with `lits` and returns the streams.
  FalconSlice Finish(const Bytes& lits);

  size_t remaining() const { return slice_start_ + slice_len_ - out_.size(); }
  uint32_t recent(int k) const { return recent_[k]; }

 private:
  void Token(const Bytes& lits, uint32_t match_len, int k);
  void PutLiterals(const Bytes& lits);

  Bytes& out_;
  size_t slice_start_;
  size_t slice_len_;
  uint32_t recent_[3] = {8, 8, 8};
  FalconSlice s_;
};

// A whole Falcon stream for `data`, planned by TokenPlanner.
Bytes FalconStreamFromPlan(const Bytes& data, int mode, const ArrayCoder& coder = StoredCoder);

}  // namespace tess_test
