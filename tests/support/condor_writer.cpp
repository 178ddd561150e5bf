/*
 * Builds Condor slices. CondorSliceBuilder turns tokens into literal, token and offset/length
 * streams while appending the bytes they decode to onto the shared output. WriteCondorSlice
 * serialises those streams. CondorStreamFromPlan drives one builder per slice from TokenPlanner's
 * parse and asserts that the rebuilt output equals the input.
 */
#include "support/condor_writer.h"

#include <algorithm>
#include <cassert>

namespace tess_test {

namespace {
std::vector<Bytes> Coded(const std::vector<Bytes>& streams, const ArrayCoder& coder) {
  std::vector<Bytes> out;
  for (const Bytes& b : streams) out.push_back(coder(b));
  return out;
}
}  // namespace

Bytes WriteCondorSlice(const CondorSlice& s, const ArrayCoder& coder) {
  // One literal stream is coded directly; several become a plain multi-array of coded sub-arrays.
  Bytes lits =
      s.literal_streams.size() == 1 ? coder(s.literal_streams[0]) : PlainMultiArray(Coded(s.literal_streams, coder));
  // A single token array is forced into the long header form; eight are written as the byte 0x83
  // followed by a multi-array.
  Bytes toks = s.token_streams.size() == 1 ? LongHeaderForm(coder(s.token_streams[0]))
                                           : Concat({Bytes{0x83}, PlainMultiArray(Coded(s.token_streams, coder))});
  return Concat({s.initial, WriteOffsetCodes(s.ol, coder), coder(s.ol.length_codes), lits, toks, WriteBitArea(s.ol)});
}

CondorSliceBuilder::CondorSliceBuilder(Bytes& out, size_t slice_len, int mode, bool eight_token_streams, uint32_t scale,
                                       const Bytes& initial)
    : out_(out), slice_start_(out.size()), slice_len_(slice_len) {
  // Literal stream count per mode, indexed by mode, so mode must be 0 to 5.
  static const int kStreams[6] = {1, 1, 2, 4, 16, 16};
  s_.mode = mode;
  s_.ol.scale = scale;
  s_.literal_streams.resize(size_t(kStreams[mode]));
  s_.token_streams.resize(eight_token_streams ? 8 : 1);
  // Only the slice at output position 0 writes the initial bytes. They go into out_, so later
  // deltas and matches can reach them.
  if (slice_start_ == 0) {
    assert(initial.size() == 8);
    s_.initial = initial;
    out_.insert(out_.end(), initial.begin(), initial.end());
  }
}

void CondorSliceBuilder::PutLiterals(const Bytes& lits) {
  // Deltas are taken against the byte one current offset back, starting at 8. Example: at p = 10
  // with d = 8, the delta is taken against out_[2].
  const uint32_t d = recent_[0];
  for (size_t i = 0; i < lits.size(); ++i) {
    const size_t p = out_.size();
    const size_t q = p - slice_start_;
    const uint8_t b = lits[i];
    const uint8_t delta = uint8_t(b - out_[p - d]);
    switch (s_.mode) {
      case 0: s_.literal_streams[0].push_back(delta); break;
      case 1: s_.literal_streams[0].push_back(b); break;
      // Mode 2: the first literal of a run goes to stream 1, the rest to stream 0. Modes 3 and 5
      // pick the stream by slice-relative position mod 4 or mod 16.
      case 2: s_.literal_streams[i == 0 ? 1 : 0].push_back(delta); break;
      case 3: s_.literal_streams[q & 3].push_back(delta); break;
      // Mode 4 stores the raw byte in the stream named by the high nibble of the previous output
      // byte.
      case 4: s_.literal_streams[out_[p - 1] >> 4].push_back(b); break;
      default: s_.literal_streams[q & 15].push_back(delta); break;
    }
    out_.push_back(b);
  }
}

void CondorSliceBuilder::PutMatch(uint32_t len) {
  const uint32_t d = recent_[0];
  assert(d >= 1 && d <= out_.size());
  // Copying byte by byte lets d < len repeat a pattern; for example, d = 1 and len = 4 repeat the
  // last byte four times.
  for (uint32_t i = 0; i < len; ++i) out_.push_back(out_[out_.size() - d]);
}

void CondorSliceBuilder::Token(const Bytes& lits, uint32_t match_len, int k) {
  assert(match_len >= 2);
  const uint32_t n = uint32_t(lits.size());
  // Bits 0-2 hold min(match_len - 2, 7), bits 3-4 hold min(n, 3), and bits 5-7 hold k, where 7
  // means a new offset. Example: 2 literals, length 5, k = 1 gives 3 + 16 + 32 = 51.
  const uint8_t t = uint8_t(std::min<uint32_t>(match_len - 2, 7) + 8 * std::min<uint32_t>(n, 3) + 32 * uint32_t(k));
  // With eight streams, the stream is chosen by the position before this token's literals, mod 8.
  s_.token_streams[s_.token_streams.size() == 8 ? (out_.size() - slice_start_) & 7 : 0].push_back(t);
  if (n >= 3) PutLengthCode(s_.ol.length_codes, s_.ol.long_lengths, n - 3);
  // Match extras are gathered separately so that Finish can append them, reversed, after all
  // literal-run codes.
  if (match_len >= 9) PutLengthCode(back_codes_, back_longs_, match_len - 9);
  PutLiterals(lits);
}

CondorSliceBuilder& CondorSliceBuilder::Recent(const Bytes& lits, uint32_t match_len, int k) {
  Token(lits, match_len, k);
  const uint32_t d = recent_[k];
  // Move-to-front: {a,b,c,…} with k = 2 becomes {c,a,b,…}.
  for (int j = k; j > 0; --j) recent_[j] = recent_[j - 1];
  recent_[0] = d;
  PutMatch(match_len);
  return *this;
}

CondorSliceBuilder& CondorSliceBuilder::New(const Bytes& lits, uint32_t match_len, uint32_t distance) {
  Token(lits, match_len, 7);
  s_.ol.offsets.push_back(CodeOffset(distance, s_.ol.scale));
  // A new distance pushes every entry down and drops recent_[6].
  for (int j = 6; j > 0; --j) recent_[j] = recent_[j - 1];
  recent_[0] = distance;
  PutMatch(match_len);
  return *this;
}

CondorSliceBuilder& CondorSliceBuilder::Add(const Bytes& lits, uint32_t match_len, uint32_t distance) {
  for (int k = 0; k < 7; ++k) {
    if (recent_[k] == distance) return Recent(lits, match_len, k);
  }
  return New(lits, match_len, distance);
}

CondorSlice CondorSliceBuilder::Finish(const Bytes& lits) {
  // The builder must end exactly at the slice length.
  assert(lits.size() == remaining());
  PutLiterals(lits);
  CondorSlice s = s_;
  s.ol.length_codes.insert(s.ol.length_codes.end(), back_codes_.rbegin(), back_codes_.rend());
  s.ol.long_lengths.insert(s.ol.long_lengths.end(), back_longs_.rbegin(), back_longs_.rend());
  return s;
}

Bytes CondorStreamFromPlan(const Bytes& data, int mode, bool eight_token_streams, const ArrayCoder& coder) {
  TokenPlanner planner(data);
  Bytes out;
  // AssembleStream calls this once per slice with its start and length, and gets back the payload
  // and its mode.
  auto encode = [&](size_t pos, size_t n) {
    CondorSliceBuilder b(out, n, mode, eight_token_streams, 0,
                         pos == 0 ? Bytes(data.begin(), data.begin() + 8) : Bytes());
    const size_t to = pos + n;
    // Matches end 16 bytes before the slice end at the latest, which keeps
    // every run within the end margins.
    size_t tail;
    for (const PlanToken& t :
         planner.Parse(out.size(), to, std::max(out.size(), to - std::min<size_t>(n, 16)), &tail)) {
      const size_t p = out.size();
      b.Add(Bytes(data.begin() + p, data.begin() + p + t.lits), t.len, t.dist);
    }
    CondorSlice s = b.Finish(Bytes(data.begin() + (to - tail), data.begin() + to));
    return std::make_pair(WriteCondorSlice(s, coder), mode);
  };
  Bytes stream = AssembleStream(kCondor, data, encode);
  assert(out == data);
  return stream;
}

}  // namespace tess_test
