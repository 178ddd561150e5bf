/*
 * Builds Kestrel stream slices for tests. KestrelSliceBuilder appends decoded bytes to a shared
 * output buffer while collecting one slice's token, literal, near-distance, far-value and length
 * arrays, one 0x10000-byte half at a time. WriteKestrelSlice lays those arrays out in order,
 * passing the literals, the tokens and any split near bytes through the coder.
 * KestrelStreamFromPlan drives the builder from TokenPlanner parses and checks that the rebuilt
 * output equals the input.
 */
#include "support/kestrel_writer.h"

#include <algorithm>
#include <cassert>

namespace tess_test {

namespace {
void PutLE16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutLE24(Bytes& b, uint32_t v) {
  PutLE16(b, v);
  b.push_back(uint8_t(v >> 16));
}
void Append(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }
}  // namespace

Bytes WriteKestrelSlice(const KestrelSlice& s, const ArrayCoder& coder) {
  Bytes out = s.initial;
  Append(out, coder(s.literals));
  Append(out, coder(s.tokens));
  if (s.token_split) PutLE16(out, *s.token_split);
  // With near_split, a 0xFFFF marker replaces the count, and the distances' high and low bytes go
  // through the coder as two arrays (near_low, if set, replaces the low one); otherwise a 16-bit
  // count precedes raw 16-bit distances.
  if (s.near_split) {
    PutLE16(out, 0xFFFF);
    Bytes hi, lo;
    for (uint32_t g : s.near) {
      hi.push_back(uint8_t(g >> 8));
      lo.push_back(uint8_t(g));
    }
    Append(out, coder(hi));
    Append(out, coder(s.near_low ? *s.near_low : lo));
  } else {
    PutLE16(out, uint32_t(s.near.size()));
    for (uint32_t g : s.near) PutLE16(out, g);
  }
  const size_t c1 = s.far[0].size(), c2 = s.far[1].size();
  // Both far counts share 24 bits, 12 each, saturating at 0xFFF, and each saturated count is
  // followed by its full 16-bit value. Example: counts 5 and 0x1234 give 0x005FFF, then 0x1234.
  PutLE24(out, (c1 == 0 && c2 == 0) ? 0 : uint32_t(std::min<size_t>(c1, 0xFFF) << 12 | std::min<size_t>(c2, 0xFFF)));
  if (c1 >= 0xFFF) PutLE16(out, uint32_t(c1));
  if (c2 >= 0xFFF) PutLE16(out, uint32_t(c2));
  for (const auto& group : s.far) {
    for (uint32_t v : group) {
      // Values from 0xC00000 on keep their low 22 bits under the 0xC00000 marker, plus one byte of
      // higher bits: 0x1000000 becomes 0xC00000 and byte 1, since 0xC00000 + (1 << 22) =
      // 0x1000000.
      if (v < 0xC00000) {
        PutLE24(out, v);
      } else {
        uint32_t low = (v & 0x3FFFFF) | 0xC00000;
        PutLE24(out, low);
        out.push_back(uint8_t((v - low) >> 22));
      }
    }
  }
  Append(out, s.lengths);
  return out;
}

KestrelSliceBuilder::KestrelSliceBuilder(Bytes& out, size_t slice_len, int mode, const Bytes& initial)
    : out_(out), slice_start_(out.size()), slice_len_(slice_len) {
  s_.mode = mode;
  // Only a slice starting at output 0 carries the 8 initial bytes, which also count as output.
  if (slice_start_ == 0) {
    assert(initial.size() == 8);
    s_.initial = initial;
    Append(out_, initial);
  }
}

size_t KestrelSliceBuilder::remaining() const {
  // Each half covers 0x10000 output bytes, and the end is capped at the slice length.
  size_t end = slice_start_ + std::min(slice_len_, 0x10000 * size_t(half_ + 1));
  return end - out_.size();
}

void KestrelSliceBuilder::PutLiterals(const Bytes& lits) {
  for (uint8_t b : lits) {
    size_t p = out_.size();
    assert(s_.mode == 1 || p >= dist_);
    // Mode 0 stores each literal as its difference from the byte dist_ back, the current distance;
    // mode 1 stores it raw. Either way the real byte goes to the output.
    s_.literals.push_back(s_.mode == 0 ? uint8_t(b - out_[p - dist_]) : b);
    out_.push_back(b);
  }
}

void KestrelSliceBuilder::PutMatch(size_t len, size_t dist) {
  assert(dist >= 1 && dist <= out_.size());
  // Copying byte by byte lets a match overlap its own output; distance 1 repeats the last byte len
  // times.
  for (size_t i = 0; i < len; ++i) out_.push_back(out_[out_.size() - dist]);
}

void KestrelSliceBuilder::PutLength(uint32_t v) {
  if (v < 252) {
    s_.lengths.push_back(uint8_t(v));
  } else {
    // Values from 252 up take a byte 252 + (v & 3) and a 16-bit count of fours: 1000 becomes 252
    // then 187, as 252 + 4 * 187 = 1000.
    s_.lengths.push_back(uint8_t(252 + (v & 3)));
    PutLE16(s_.lengths, (v - 252 - (v & 3)) / 4);
  }
}

KestrelSliceBuilder& KestrelSliceBuilder::Short(const Bytes& lits, uint32_t match_len, uint32_t near) {
  assert(lits.size() <= 7 && match_len <= 15 && (near == 0 || match_len >= 3));
  // Bits 0-2 hold the literal count, bits 3-6 the match length, and bit 7 marks reuse of dist_. A
  // new distance needs length 3 or more, so such tokens are 24..127 and reuse tokens 128 and up,
  // clear of tokens 0-2 and Far's short tokens 3..23.
  s_.tokens.push_back(uint8_t(lits.size() + 8 * match_len + (near == 0 ? 0x80 : 0)));
  PutLiterals(lits);
  if (near != 0) {
    s_.near.push_back(near);
    dist_ = near;
  }
  PutMatch(match_len, dist_);
  return *this;
}

KestrelSliceBuilder& KestrelSliceBuilder::LongLiterals(const Bytes& lits) {
  assert(lits.size() >= 64);
  s_.tokens.push_back(0);
  PutLength(uint32_t(lits.size() - 64));
  PutLiterals(lits);
  return *this;
}

KestrelSliceBuilder& KestrelSliceBuilder::LongNear(uint32_t match_len, uint32_t near) {
  assert(match_len >= 91);
  s_.tokens.push_back(1);
  PutLength(match_len - 91);
  s_.near.push_back(near);
  dist_ = near;
  PutMatch(match_len, dist_);
  return *this;
}

KestrelSliceBuilder& KestrelSliceBuilder::Far(uint32_t match_len, uint32_t value, bool long_form) {
  if (long_form || match_len > 28) {
    assert(match_len >= 29);
    s_.tokens.push_back(2);
    PutLength(match_len - 29);
  } else {
    assert(match_len >= 8);
    s_.tokens.push_back(uint8_t(match_len - 5));
  }
  s_.far[half_].push_back(value);
  dist_ = out_.size() - (half_start() - value);
  PutMatch(match_len, dist_);
  return *this;
}

KestrelSliceBuilder& KestrelSliceBuilder::Add(const Bytes& lits, uint32_t match_len, uint32_t distance) {
  size_t i = 0;
  if (lits.size() >= 64) {
    LongLiterals(lits);
    i = lits.size();
  }
  // Runs under 64 go out as 7-literal tokens without a match; up to 7 leftovers join the match's
  // first token.
  for (; lits.size() - i > 7; i += 7) Short(Bytes(lits.begin() + i, lits.begin() + i + 7), 0);
  Bytes rest(lits.begin() + i, lits.end());
  if (match_len == 0) {
    if (!rest.empty()) Short(rest, 0);
    return *this;
  }
  const bool recent = distance == dist_;
  if (distance <= 0xFFFF && match_len < 91) {
    assert(recent || match_len >= 3);
    uint32_t k = std::min<uint32_t>(match_len, 15);
    Short(rest, k, recent ? 0 : distance);
    // Example: a 40-byte match at new distance 300 gives tokens of length 15 (carrying 300), 15
    // and 10, the last two reusing it.
    for (match_len -= k; match_len > 0; match_len -= k) Short({}, k = std::min<uint32_t>(match_len, 15), 0);
    return *this;
  }
  if (!rest.empty()) Short(rest, 0);
  if (distance <= 0xFFFF) return LongNear(match_len, distance);
  // The far value is measured back from half_start() to the match source, and Far turns it back
  // into the distance.
  return Far(match_len, uint32_t(half_start() - (out_.size() - distance)));
}

KestrelSliceBuilder& KestrelSliceBuilder::EndHalf(const Bytes& lits) {
  assert(half_ == 0 && slice_len_ > 0x10000 && lits.size() == remaining());
  PutLiterals(lits);
  // The token count at the half boundary becomes the split.
  s_.token_split = uint32_t(s_.tokens.size());
  half_ = 1;
  return *this;
}

KestrelSlice KestrelSliceBuilder::Finish(const Bytes& lits) {
  assert(lits.size() == remaining());
  PutLiterals(lits);
  if (slice_len_ > 0x10000 && !s_.token_split) s_.token_split = uint32_t(s_.tokens.size());
  assert(out_.size() == slice_start_ + slice_len_);
  return s_;
}

Bytes KestrelStreamFromPlan(const Bytes& data, int mode, const ArrayCoder& coder) {
  // Far matches need at least 8 bytes.
  TokenPlanner planner(data, [](uint32_t len, uint32_t dist) { return dist <= 0xFFFF || len >= 8; });
  Bytes out;
  auto encode = [&](size_t pos, size_t n) {
    assert(out.size() == pos);
    // Only the first slice starts at output 0, so it takes the first 8 data bytes as initial
    // bytes, and its first half starts at 8.
    KestrelSliceBuilder b(out, n, mode, pos == 0 ? Bytes(data.begin(), data.begin() + 8) : Bytes());
    KestrelSlice s;
    for (size_t half = 0; half * 0x10000 < n; ++half) {
      const size_t from = out.size();
      const size_t to = pos + std::min(n, (half + 1) * 0x10000);
      // limit is the half end or 16 bytes before the slice end, whichever comes first, but never
      // before from. The last tail bytes before to are written as the literals that close the
      // half.
      const size_t limit = std::max(from, std::min(to, pos + n - std::min<size_t>(n, 16)));
      size_t tail;
      for (const PlanToken& t : planner.Parse(from, to, limit, &tail)) {
        const size_t p = out.size();
        b.Add(Bytes(data.begin() + p, data.begin() + p + t.lits), t.len, t.dist);
      }
      Bytes rest(data.begin() + (to - tail), data.begin() + to);
      if (to < pos + n) {
        b.EndHalf(rest);
      } else {
        s = b.Finish(rest);
      }
    }
    return std::make_pair(WriteKestrelSlice(s, coder), mode);
  };
  Bytes stream = AssembleStream(kKestrel, data, encode);
  // The builder's output must reproduce the input exactly.
  assert(out == data);
  return stream;
}

}  // namespace tess_test
