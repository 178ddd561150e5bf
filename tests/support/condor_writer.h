// Test-side writer of Condor slices: a builder that turns chosen tokens into
// the slice's streams (in any literal mode, with one or eight token streams)
// while it computes the output they must decode to, and the serialiser of
// those streams. Tests alter the streams between the two steps to build
// faulty slices.
#pragma once

#include <vector>

#include "support/slice_writer.h"

namespace tess_test {

// The raw contents of one Condor slice.
struct CondorSlice {
  Bytes initial;                       // the 8 raw bytes of the slice at output position 0
  std::vector<Bytes> literal_streams;  // 1 (modes 0, 1), 2, 4 or 16 (modes 2 to 5)
  std::vector<Bytes> token_streams;    // 1 or 8
  OffsetLengthStreams ol;              // literal-run codes at the front, match codes at the back
  int mode = 0;
};

// The slice payload: several literal streams and eight token streams as
// multi-arrays without source arrays, a single token array in the long
// header form.
Bytes WriteCondorSlice(const CondorSlice& s, const ArrayCoder& coder = StoredCoder);

class CondorSliceBuilder {
 public:
  // A slice of `slice_len` bytes that continues `out`, the output before it;
  // `out` grows with every token. A slice at position 0 starts with
  // `initial` (8 bytes). Scale 0 codes new offsets plainly (each at least 8),
  // 1 to 128 scaled.
  CondorSliceBuilder(Bytes& out, size_t slice_len, int mode, bool eight_token_streams = false, uint32_t scale = 0,
                     const Bytes& initial = RandomBytes(8, 8));

  // A token: the literals, then a match of match_len >= 2 bytes at recent
  // offset k (0 to 6) or at a new distance.
  CondorSliceBuilder& Recent(const Bytes& lits, uint32_t match_len, int k);
  CondorSliceBuilder& New(const Bytes& lits, uint32_t match_len, uint32_t distance);
  // A recent offset when one equals the distance, else a new one.
  CondorSliceBuilder& Add(const Bytes& lits, uint32_t match_len, uint32_t distance);

  // Fills the rest of the slice with `lits` and returns the streams.
  CondorSlice Finish(const Bytes& lits);

  size_t remaining() const { return slice_start_ + slice_len_ - out_.size(); }
  uint32_t recent(int k) const { return recent_[k]; }

 private:
  void Token(const Bytes& lits, uint32_t match_len, int k);
  void PutLiterals(const Bytes& lits);
  void PutMatch(uint32_t len);

  Bytes& out_;
  size_t slice_start_;
  size_t slice_len_;
  uint32_t recent_[7] = {8, 8, 8, 8, 8, 8, 8};
  Bytes back_codes_;
  std::vector<uint32_t> back_longs_;
  CondorSlice s_;
};

// A whole Condor stream for `data`, planned by TokenPlanner.
Bytes CondorStreamFromPlan(const Bytes& data, int mode, bool eight_token_streams,
                           const ArrayCoder& coder = StoredCoder);

}  // namespace tess_test
