// Turning a parse's decisions (a literal run followed by a match) into
// Kestrel token bytes and the side streams.
//
// Token bytes:
//   0x80 | 8*m | l      l <= 7 literals, then m <= 15 bytes at the recent offset
//   8*m | l (>= 0x18)   l literals, then m bytes at the next near offset
//   0x00                a literal run of 64 + (length value) bytes
//   0x01                a near match of 91 + (length value) bytes
//   0x02                a far match of 29 + (length value) bytes
//   0x03..0x17          a far match of token + 5 bytes
// A long literal run is written as 0x87 tokens (7 literals each); runs of
// 8 to 63 literals are first searched for single bytes equal to the byte at
// the recent distance, which become 1-byte matches instead of literals.
#pragma once

#include <cstdint>

#include "codec/encode/kestrel/kestrel_streams.h"

namespace tess {

// The literals that the last token of a run of x literals carries: runs
// longer than 7 go out as 0x87 tokens of 7 literals first.
inline uint32_t LastTokenLiterals(uint32_t x) { return x <= 7 ? x : ((x - 1) % 7) + 1; }

// Appends lit_len literals starting at lits, then a match of match_len bytes
// at `offset` (a positive distance, or 0 for the recent offset r, given as a
// negative displacement).
void EmitToken(KestrelStreams& s, uint32_t match_len, uint32_t lit_len, uint32_t offset, int64_t r,
               const uint8_t* lits);
void EmitShort(KestrelStreams& s, uint32_t match_len, uint32_t lit_len, uint32_t offset, int64_t r,
               const uint8_t* lits);
void EmitLong(KestrelStreams& s, uint32_t match_len, uint32_t lit_len, uint32_t offset, int64_t r, const uint8_t* lits);
void SplitLiteralRun(KestrelStreams& s, uint32_t match_len, uint32_t lit_len, uint32_t offset, int64_t r,
                     const uint8_t* lits);

// Appends literals [lits, lits + count) and, when the streams code them,
// their differences to the bytes at the recent displacement r.
void AppendLiterals(KestrelStreams& s, const uint8_t* lits, uint32_t count, int64_t r);

// Length values: one byte below 252, else 252 + (v & 3) and a 16-bit count
// of fours.
void WriteLengthValue(KestrelStreams& s, uint32_t v);
// Far offsets: 3 bytes below 0xC00000, else 3 bytes with the top two bits
// set and one more byte of the value's bits from 22 up.
void WriteFarOffset(KestrelStreams& s, uint32_t v);

}  // namespace tess
