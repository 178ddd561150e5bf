// The streams a Falcon parse fills for one slice of n bytes, and the token
// writer that fills them.
//
// The buffers are carved from one scratch block of FalconStreamsSize(n)
// bytes, in this order (integer divisions):
//   literals        n + 8      raw literal bytes
//   delta literals  n + 8      literal minus the byte one delta reference back
//   tokens          n / 2 + 8  one byte per token
//   offset codes    n / 3      plain code of each new distance
//   offsets         n / 3      32-bit new distances (4-byte aligned)
//   length codes    n / 5      long literal runs and long matches
//   long lengths    the rest   32-bit values behind length code 255
// Every token covers at least 2 bytes, every new distance at least 3 and
// every length code at least 5, which bounds the counts; at most n / 258 + 1
// long lengths occur.
#pragma once

#include <cstdint>

namespace tess {

struct FalconStreams {
  const uint8_t* source = nullptr;  // the slice
  uint32_t n = 0;

  uint8_t* literals = nullptr;
  uint8_t* lit_cursor = nullptr;
  uint8_t* delta_literals = nullptr;  // null when the level codes raw literals only
  uint8_t* delta_cursor = nullptr;
  uint8_t* tokens = nullptr;
  uint8_t* token_cursor = nullptr;
  uint8_t* offset_codes = nullptr;
  uint32_t* offsets = nullptr;
  uint32_t offset_count = 0;
  uint8_t* length_codes = nullptr;
  uint8_t* length_cursor = nullptr;
  uint32_t* long_lengths = nullptr;
  uint32_t long_count = 0;
  uint32_t long_capacity = 0;

  // The distance of the last match (8 at the slice start): literals are
  // coded against the byte this far back.
  uint32_t delta_ref = 8;
  // Recent distances, most recent first; all 8 at the slice start.
  uint32_t recent[3] = {8, 8, 8};

  uint32_t literal_count() const { return uint32_t(lit_cursor - literals); }
  uint32_t token_count() const { return uint32_t(token_cursor - tokens); }
  uint32_t length_code_count() const { return uint32_t(length_cursor - length_codes); }
};

// Scratch bytes for the streams of an n-byte slice.
inline uint32_t FalconStreamsSize(uint32_t n) { return n / 5 + n / 2 + 2 * n + 5 * (n / 3) + 4 * (n / 256) + 280; }

// Carves the streams of the n-byte slice at source from `scratch`
// (FalconStreamsSize(n) bytes); without delta literals that stream stays
// empty.
void InitFalconStreams(FalconStreams& s, const uint8_t* source, uint32_t n, bool delta_literals, uint8_t* scratch);

// The plain offset code of a new distance o (>= 8).
inline uint32_t FalconPlainOffsetCode(uint32_t o) {
  if (o < 0x7FFF08) return ((o - 8) & 0xF) + 16 * (31 - uint32_t(__builtin_clz(o + 248)) - 8);
  return 0xF0 | (31 - uint32_t(__builtin_clz(o - 0x7EFF00)));
}

// Appends `lits` literals from q and a match of match_len bytes (2 or more)
// at `offset`: a new distance (8 or more), or 0, -1, -2 for recent offset 0,
// 1, 2. Updates the recent offsets and the delta reference.
void FalconWriteToken(FalconStreams& s, const uint8_t* q, uint32_t lits, uint32_t match_len, int64_t offset);

// Appends the literals [from, to) that end the slice.
void FalconFinishLiterals(FalconStreams& s, const uint8_t* from, const uint8_t* to);

}  // namespace tess
