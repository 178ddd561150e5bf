/*
 * Builds Falcon slices. FalconSliceBuilder records tokens, literals and offset/length codes while
 * appending the decoded bytes to the shared output. WriteFalconSlice serialises the recorded
 * streams. FalconStreamFromPlan drives a builder per slice from TokenPlanner and asserts that the
 * rebuilt output equals the input.
 */
#include "support/falcon_writer.h"

#include <algorithm>
#include <cassert>

namespace tess_test {

Bytes WriteFalconSlice(const FalconSlice& s, const ArrayCoder& coder) {
  // Order: initial bytes, literal array in long form, tokens, offset codes, length codes, bit
  // area.
  return Concat({s.initial, LongHeaderForm(coder(s.literals)), coder(s.tokens), WriteOffsetCodes(s.ol, coder),
                 coder(s.ol.length_codes), WriteBitArea(s.ol)});
}

FalconSliceBuilder::FalconSliceBuilder(Bytes& out, size_t slice_len, int mode, uint32_t scale, const Bytes& initial)
    : out_(out), slice_start_(out.size()), slice_len_(slice_len) {
  s_.mode = mode;
  s_.ol.scale = scale;
  if (slice_start_ == 0) {
    assert(initial.size() == 8);
    s_.initial = initial;
    out_.insert(out_.end(), initial.begin(), initial.end());
  }
}

void FalconSliceBuilder::PutLiterals(const Bytes& lits) {
  // The delta distance is the offset of the previous token's match.
  for (uint8_t b : lits) {
    const size_t p = out_.size();
    // Mode 0 stores b minus the byte recent_[0] back; every other mode stores b as is.
    s_.literals.push_back(s_.mode == 0 ? uint8_t(b - out_[p - recent_[0]]) : b);
    out_.push_back(b);
  }
}

void FalconSliceBuilder::Token(const Bytes& lits, uint32_t match_len, int k) {
  assert(match_len >= 2);
  const uint32_t n = uint32_t(lits.size());
  // Bits 0-1 hold min(n, 3), bits 2-5 hold min(match_len - 2, 15), and bits 6-7 hold k, where 3
  // means a new offset. Example: 1 literal, length 6, k = 0 gives 1 | 16 = 17.
  uint32_t t = std::min<uint32_t>(n, 3) | uint32_t(k) << 6;
  // The literal-run extra is pushed before the match extra, so both share one code list in token
  // order.
  if (n >= 3) PutLengthCode(s_.ol.length_codes, s_.ol.long_lengths, n - 3);
  t |= std::min<uint32_t>(match_len - 2, 15) << 2;
  if (match_len >= 17) PutLengthCode(s_.ol.length_codes, s_.ol.long_lengths, match_len - 17);
  s_.tokens.push_back(uint8_t(t));
  PutLiterals(lits);
}

FalconSliceBuilder& FalconSliceBuilder::Recent(const Bytes& lits, uint32_t match_len, int k) {
  Token(lits, match_len, k);
  const uint32_t d = recent_[k];
  // k = 0 leaves the order as it is; k = 1 swaps the first two entries; k = 2 rotates the third
  // entry to the front.
  if (k == 1) {
    std::swap(recent_[0], recent_[1]);
  } else if (k == 2) {
    recent_[2] = recent_[1];
    recent_[1] = recent_[0];
    recent_[0] = d;
  }
  // The copy uses d, read before the reorder.
  for (uint32_t i = 0; i < match_len; ++i) out_.push_back(out_[out_.size() - d]);
  return *this;
}

FalconSliceBuilder& FalconSliceBuilder::New(const Bytes& lits, uint32_t match_len, uint32_t distance) {
  Token(lits, match_len, 3);
  s_.ol.offsets.push_back(CodeOffset(distance, s_.ol.scale));
  // A new distance pushes the others down and drops recent_[2].
  recent_[2] = recent_[1];
  recent_[1] = recent_[0];
  recent_[0] = distance;
  assert(distance >= 1 && distance <= out_.size());
  for (uint32_t i = 0; i < match_len; ++i) out_.push_back(out_[out_.size() - distance]);
  return *this;
}

FalconSliceBuilder& FalconSliceBuilder::Add(const Bytes& lits, uint32_t match_len, uint32_t distance) {
  for (int k = 0; k < 3; ++k) {
    if (recent_[k] == distance) return Recent(lits, match_len, k);
  }
  return New(lits, match_len, distance);
}

FalconSlice FalconSliceBuilder::Finish(const Bytes& lits) {
  assert(lits.size() == remaining());
  PutLiterals(lits);
  return s_;
}

Bytes FalconStreamFromPlan(const Bytes& data, int mode, const ArrayCoder& coder) {
  TokenPlanner planner(data);
  Bytes out;
  auto encode = [&](size_t pos, size_t n) {
    // Only the first slice takes the 8 initial bytes from the data.
    FalconSliceBuilder b(out, n, mode, 0, pos == 0 ? Bytes(data.begin(), data.begin() + 8) : Bytes());
    const size_t to = pos + n;
    size_t tail;
    for (const PlanToken& t :
         planner.Parse(out.size(), to, std::max(out.size(), to - std::min<size_t>(n, 16)), &tail)) {
      const size_t p = out.size();
      b.Add(Bytes(data.begin() + p, data.begin() + p + t.lits), t.len, t.dist);
    }
    FalconSlice s = b.Finish(Bytes(data.begin() + (to - tail), data.begin() + to));
    return std::make_pair(WriteFalconSlice(s, coder), mode);
  };
  Bytes stream = AssembleStream(kFalcon, data, encode);
  // Confirms that the tokens rebuild the data exactly.
  assert(out == data);
  return stream;
}

}  // namespace tess_test
