// The token list of a Condor slice and the literal statistics gathered while
// it is filled.
//
// A token is a literal run followed by a match. Its offset field is a new
// distance (positive) or 0 to -6 for recent offset 0 to 6; seven recent
// distances, all 8 at the slice start, are kept most recent first: the one a
// token uses moves to the front, a new one enters at the front and the
// seventh drops out. Literals are coded against the byte one delta reference
// back: the distance of the previous match, 8 at the slice start.
//
// The statistics hold every literal layout a slice can use, counted over the
// literal runs of the tokens and the final run after the last token:
//   raw               every literal
//   delta             literal minus the byte one delta reference back
//   first / rest      delta literals that start a run, and the others
//   by_pos4, by_pos16 delta literals by slice-relative position mod 4, 16
//   by_nibble         raw literals by the high nibble of the byte before
#pragma once

#include <cstdint>
#include <vector>

#include "codec/encode/entropy/byte_histogram.h"

namespace tess {

constexpr int kCondorRecentCount = 7;

struct CondorToken {
  uint32_t delta_ref;  // the distance literals of this run are coded against
  uint32_t lit_start;  // slice-relative
  uint32_t lit_count;
  uint32_t match_len;  // 2 or more
  int32_t offset;      // new distance (> 0), or 0 to -6 for a recent offset
};

struct CondorLiteralStats {
  ByteHistogram raw{};
  ByteHistogram delta{};
  ByteHistogram first{};
  ByteHistogram rest{};
  ByteHistogram by_pos4[4]{};
  ByteHistogram by_pos16[16]{};
  ByteHistogram by_nibble[16]{};
  uint32_t count = 0;
};

struct CondorTokenList {
  const uint8_t* source = nullptr;  // the slice; the window lies before it
  uint32_t n = 0;
  std::vector<CondorToken> tokens;
  size_t capacity = 0;
  uint32_t recent[kCondorRecentCount] = {8, 8, 8, 8, 8, 8, 8};
  uint32_t delta_ref = 8;
  uint32_t trailing_start = 0;  // slice-relative start of the final literal run
  uint32_t trailing_delta_ref = 8;
  CondorLiteralStats stats;
};

// Starts an empty list for the n-byte slice at source, with room for n / 2
// tokens; the list's token storage is kept for reuse.
void InitCondorTokens(CondorTokenList& list, const uint8_t* source, uint32_t n);

// Whether a match at recent offset 0 with no literals before it is written
// as recent offset 1 when the two hold the same distance (the parsers that
// search as they go), or kept as given (the optimal parse, whose offsets are
// already those the decoder reads).
enum class CondorRecentZero { kRecodeAfterMatch, kKeep };

// Appends a token: `lits` literals at slice offset lit_start, then a match of
// match_len bytes at `offset` (a new distance, or 0 to -6). Updates the
// recent offsets, the delta reference and the statistics.
void CondorAddToken(CondorTokenList& list, uint32_t lit_start, uint32_t lits, uint32_t match_len, int32_t offset,
                    CondorRecentZero recent_zero = CondorRecentZero::kRecodeAfterMatch);

// Rewrites the offsets of `count` tokens, each holding its distance in
// `offset`, the way the decoder will read them: a distance among the seven
// recent ones becomes the first index that holds it and moves to the front,
// any other enters at the front as a new distance. Also sets each token's
// delta reference. `recent` carries the decoder's recent offsets from one
// call to the next.
void CondorRecodeOffsets(CondorToken* tokens, uint32_t count, uint32_t recent[kCondorRecentCount]);

// Ends the list: the bytes from slice offset `from` to the slice end are the
// final literal run.
void CondorFinishTokens(CondorTokenList& list, uint32_t from);

// The token byte: min(match_len - 2, 7) + 8 min(lits, 3) + 32 (7 for a new
// distance, else the recent index).
inline uint8_t CondorTokenByte(const CondorToken& t) {
  const uint32_t m = t.match_len - 2 < 7 ? t.match_len - 2 : 7;
  const uint32_t a = t.lit_count < 3 ? t.lit_count : 3;
  const uint32_t k = t.offset > 0 ? 7 : uint32_t(-t.offset);
  return uint8_t(m + 8 * a + 32 * k);
}

}  // namespace tess
