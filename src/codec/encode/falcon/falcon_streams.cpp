/*
 * Carves one scratch block into the Falcon streams and appends tokens to them. Each token writes
 * its literals, raw and, when that stream exists, delta, plus length codes for long runs and
 * matches and one token byte. A new distance also gets its plain code and the distance itself. The
 * recent offsets and delta reference make each token depend on those before it, so tokens must be
 * written in slice order, with FalconFinishLiterals last.
 */
#include "codec/encode/falcon/falcon_streams.h"

#include <cassert>
#include <cstring>

namespace tess {

namespace {

// Rounds up to a multiple of 4 so the 32-bit arrays that follow are aligned.
uint8_t* Align4(uint8_t* p) { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t(3)); }

// The delta reference is the one in force before this token's match updates it.
void AppendLiterals(FalconStreams& s, const uint8_t* q, uint32_t count) {
  std::memcpy(s.lit_cursor, q, count);
  s.lit_cursor += count;
  if (s.delta_literals) {
    const uint8_t* ref = q - s.delta_ref;
    for (uint32_t i = 0; i < count; ++i) s.delta_cursor[i] = uint8_t(q[i] - ref[i]);
    s.delta_cursor += count;
  }
}

// The length codes run up to where long_lengths begins.
void WriteLengthCode(FalconStreams& s, uint32_t code) {
  assert(s.length_cursor < reinterpret_cast<uint8_t*>(s.long_lengths));
  *s.length_cursor++ = uint8_t(code);
}

void WriteLongLength(FalconStreams& s, uint32_t value) {
  WriteLengthCode(s, 255);
  assert(s.long_count < s.long_capacity);
  s.long_lengths[s.long_count++] = value;
}

}  // namespace

// The delta region is skipped even without delta literals, so every later offset is the same
// either way. Example n = 1000: 1008 + 1008 + 508 + 333 bytes come before the aligned offsets.
void InitFalconStreams(FalconStreams& s, const uint8_t* source, uint32_t n, bool delta_literals, uint8_t* scratch) {
  s = FalconStreams{};
  s.source = source;
  s.n = n;
  uint8_t* p = scratch;
  s.literals = s.lit_cursor = p;
  p += n + 8;
  if (delta_literals) s.delta_literals = s.delta_cursor = p;
  p += n + 8;
  s.tokens = s.token_cursor = p;
  p += n / 2 + 8;
  s.offset_codes = p;
  p += n / 3;
  p = Align4(p);
  s.offsets = reinterpret_cast<uint32_t*>(p);
  p += 4 * (n / 3);
  s.length_codes = s.length_cursor = p;
  p += n / 5;
  p = Align4(p);
  s.long_lengths = reinterpret_cast<uint32_t*>(p);
  s.long_capacity = uint32_t((scratch + FalconStreamsSize(n) - p) / 4);
  assert(s.long_capacity >= n / 258 + 1);
}

// Token byte layout: the low 2 bits hold min(lits, 3), bits 2 to 5 hold match_len - 2 (15 for long
// matches) and the top 2 bits hold the offset field. Example: 1 literal, a 4-byte match at recent
// offset 1, gives 1 + 8 + 64 = 73.
void FalconWriteToken(FalconStreams& s, const uint8_t* q, uint32_t lits, uint32_t match_len, int64_t offset) {
  assert(match_len >= 2);
  uint32_t token = 0;
  if (lits > 0) {
    AppendLiterals(s, q, lits);
    if (lits >= 258) {
      WriteLongLength(s, lits - 258);
    } else if (lits >= 3) {
      WriteLengthCode(s, lits - 3);
    }
    token = lits < 3 ? lits : 3;
  }
  if (match_len <= 16) {
    token += (match_len - 2) << 2;
  } else {
    token += 60;
    if (match_len < 272)
      WriteLengthCode(s, match_len - 17);
    else
      WriteLongLength(s, match_len - 272);
  }
  uint32_t distance;
  // The used entry moves to the front and those ahead of it shift down one; index 0 leaves the
  // list unchanged.
  if (offset <= 0) {
    const int idx = int(-offset);
    assert(idx >= 0 && idx <= 2 && "idx >= 0 && idx <= 2");
    distance = s.recent[idx];
    for (int i = idx; i > 0; --i) s.recent[i] = s.recent[i - 1];
    s.recent[0] = distance;
    token += uint32_t(idx) * 64;
  } else {
    distance = uint32_t(offset);
    assert(distance >= 8);
    s.recent[2] = s.recent[1];
    s.recent[1] = s.recent[0];
    s.recent[0] = distance;
    token += 192;
    assert(s.offset_count < s.n / 3);
    s.offset_codes[s.offset_count] = uint8_t(FalconPlainOffsetCode(distance));
    s.offsets[s.offset_count++] = distance;
  }
  // Literals after this token are coded against the byte this match's distance back.
  s.delta_ref = distance;
  assert(s.token_count() < s.n / 2 + 8);
  *s.token_cursor++ = uint8_t(token);
}

void FalconFinishLiterals(FalconStreams& s, const uint8_t* from, const uint8_t* to) {
  if (to > from) AppendLiterals(s, from, uint32_t(to - from));
}

}  // namespace tess
