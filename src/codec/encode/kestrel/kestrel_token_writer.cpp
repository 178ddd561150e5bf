/*
 * Writes Kestrel tokens into the streams. EmitToken sends literal runs of 8–63 through
 * SplitLiteralRun and everything else to EmitShort. EmitShort writes one token byte plus an
 * optional near offset, and hands anything beyond 7 literals, 15 match bytes or a 16-bit offset to
 * EmitLong. EmitLong writes literal-run tokens, chains of 15-byte tokens, or length values with
 * near or far offsets. Delta literals are each literal minus the byte at lits + r.
 */
#include "codec/encode/kestrel/kestrel_token_writer.h"

#include <algorithm>
#include <cstring>

#include "codec/common/mem.h"

namespace tess {

namespace {

inline void PutToken(KestrelStreams& s, uint32_t token) { *s.token_cursor++ = uint8_t(token); }

// The eight byte differences a[i] - b[i] (mod 256) of two 8-byte words: the
// high bits are kept out of the subtraction so that no borrow crosses a byte,
// then put back.
inline uint64_t ByteDifferences(uint64_t a, uint64_t b) {
  // For example, bytes 0x01 and 0x02 give 0x81 - 0x02 = 0x7F, and putting back the high bit yields
  // 0xFF.
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

inline void PutNear(KestrelStreams& s, uint32_t offset) {
  StoreLE16(s.near_cursor, offset);
  s.near_cursor += 2;
}

}  // namespace

void AppendLiterals(KestrelStreams& s, const uint8_t* lits, uint32_t count, int64_t r) {
  std::memcpy(s.lit_cursor, lits, count);
  s.lit_cursor += count;
  if (s.delta_literals) {
    for (uint32_t i = 0; i < count; ++i) s.delta_cursor[i] = uint8_t(lits[i] - lits[int64_t(i) + r]);
    s.delta_cursor += count;
  }
}

void WriteLengthValue(KestrelStreams& s, uint32_t v) {
  // Values below 252 take one byte. Larger ones put their low two bits into a first byte of
  // 252–255 and the rest, divided by 4, into 16 bits; 1000 becomes 252 then 187.
  if (v < 252) {
    *s.length_cursor++ = uint8_t(v);
    return;
  }
  *s.length_cursor++ = uint8_t(252 + (v & 3));
  StoreLE16(s.length_cursor, (v - 252 - (v & 3)) / 4);
  s.length_cursor += 2;
}

void WriteFarOffset(KestrelStreams& s, uint32_t v) {
  // Offsets below 0xC00000 take 3 bytes. Larger ones keep the low 22 bits with both top bits set,
  // plus a fourth byte holding the rest shifted by 22; 0x1000000 gives 0xC00000 then 1.
  if (v < 0xC00000) {
    StoreLE24(s.far_cursor, v);
    s.far_cursor += 3;
  } else {
    uint32_t low = (v & 0x3FFFFF) | 0xC00000;
    StoreLE24(s.far_cursor, low);
    s.far_cursor[3] = uint8_t((v - low) >> 22);
    s.far_cursor += 4;
  }
  s.far_count += 1;
}

void EmitToken(KestrelStreams& s, uint32_t match_len, uint32_t lit_len, uint32_t offset, int64_t r,
               const uint8_t* lits) {
  if (lit_len >= 8 && lit_len <= 63)
    SplitLiteralRun(s, match_len, lit_len, offset, r, lits);
  else
    EmitShort(s, match_len, lit_len, offset, r, lits);
}

void EmitShort(KestrelStreams& s, uint32_t match_len, uint32_t lit_len, uint32_t offset, int64_t r,
               const uint8_t* lits) {
  if (lit_len > 7 || match_len > 15 || offset > 0xFFFF) {
    EmitLong(s, match_len, lit_len, offset, r, lits);
    return;
  }
  // Whole 8-byte moves: the literal streams have 8 bytes of slack.
  Copy8(s.lit_cursor, lits);
  s.lit_cursor += lit_len;
  if (s.delta_literals) {
    Store64(s.delta_cursor, ByteDifferences(Load64(lits), Load64(lits + r)));
    s.delta_cursor += lit_len;
  }
  // For example, 3 literals and a 5-byte match at the recent distance give 3 + 40 + 0x80 = 0xAB.
  PutToken(s, lit_len + 8 * match_len + (offset == 0 ? 0x80 : 0));
  if (offset != 0) PutNear(s, offset);
}

void EmitLong(KestrelStreams& s, uint32_t match_len, uint32_t lit_len, uint32_t offset, int64_t r,
              const uint8_t* lits) {
  // The match starts behind all literals of the run; far offsets are measured
  // from there, whatever the literal tokens below consume.
  const uint8_t* match_pos = lits + lit_len;
  AppendLiterals(s, lits, lit_len, r);
  // Runs of 64 or more become a length value and token 0x00. Shorter runs are cut into 0x87 tokens
  // (7 literals, no match), so 20 literals leave 6 after two tokens.
  if (lit_len >= 64) {
    WriteLengthValue(s, lit_len - 64);
    PutToken(s, 0x00);
    s.long_token_count += 1;
    lit_len = 0;
    if (match_len == 0) return;
  } else {
    while (lit_len > 7) {
      PutToken(s, 0x87);
      lit_len -= 7;
    }
  }
  // A near match under 91 bytes puts its first 15 bytes into the literal token, then adds
  // recent-distance tokens of up to 15 each, so 40 is written as 15, 15, 10.
  if (offset <= 0xFFFF && match_len < 91) {
    uint32_t k = std::min<uint32_t>(match_len, 15);
    PutToken(s, lit_len + 8 * k + (offset == 0 ? 0x80 : 0));
    if (offset != 0) PutNear(s, offset);
    match_len -= k;
    while (match_len > 0) {
      k = std::min<uint32_t>(match_len, 15);
      PutToken(s, 8 * k + 0x80);
      match_len -= k;
    }
    return;
  }
  // A longer near match gets token 0x01, a length value above 91 and the offset. A far match of
  // 5–28 bytes uses token len-5; otherwise it uses 0x02 with a length value above 29. The far
  // offset is the 32-bit difference between the half's start and the match source.
  s.long_token_count += 1;
  if (lit_len > 0) PutToken(s, lit_len + 0x80);
  if (offset == 0) offset = uint32_t(-r);
  if (offset <= 0xFFFF) {
    PutToken(s, 0x01);
    WriteLengthValue(s, match_len - 91);
    PutNear(s, offset);
    return;
  }
  if (match_len >= 5 && match_len <= 28) {
    PutToken(s, match_len - 5);
  } else {
    PutToken(s, 0x02);
    WriteLengthValue(s, match_len - 29);
  }
  const uint8_t* half_start = s.source + s.half_start;
  WriteFarOffset(s, uint32_t(half_start - (match_pos - offset)));
}

void SplitLiteralRun(KestrelStreams& s, uint32_t match_len, uint32_t lit_len, uint32_t offset, int64_t r,
                     const uint8_t* lits) {
  // Pieces of literals separated by single bytes equal to the byte at the
  // recent distance. A run has at most 63 literals, so at most 32 pieces.
  uint32_t pieces[64];
  uint32_t count = 0;
  uint32_t end = 0;
  // Looks, 16 bytes at a time from the second literal, for bytes equal to the byte at r. Each one
  // found at f closes a piece of f - end literals.
  for (uint32_t i = 1; i < lit_len;) {
    uint32_t first_equal = 16;
    for (uint32_t k = 0; k < 16; ++k) {
      if (lits[i + k] == lits[int64_t(i + k) + r]) {
        first_equal = k;
        break;
      }
    }
    if (first_equal == 16) {
      i += 16;
      continue;
    }
    uint32_t f = i + first_equal;
    if (f >= lit_len) break;
    i = f + 1;
    if (f != end) {
      pieces[count++] = f - end;
      end = f + 1;
    }
  }
  if (count > 0) {
    pieces[count] = lit_len - end;
    for (uint32_t k = 0; k < count; ++k) {
      // Neighbouring pieces merge, taking the separating byte with them, while their last-token
      // literals plus one fit in 7. Otherwise the piece is written with that byte as a 1-byte
      // recent match.
      if (LastTokenLiterals(pieces[k]) + LastTokenLiterals(pieces[k + 1]) + 1 > 7) {
        EmitShort(s, 1, pieces[k], 0, r, lits);
        lits += pieces[k] + 1;
        lit_len -= pieces[k] + 1;
      } else {
        pieces[k + 1] += pieces[k] + 1;
      }
    }
  }
  // Whatever remains goes to EmitShort, which forwards it to EmitLong if it still has more than 7
  // literals.
  EmitShort(s, match_len, lit_len, offset, r, lits);
}

}  // namespace tess
