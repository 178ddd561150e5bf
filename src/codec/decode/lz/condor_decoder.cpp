// Condor slices.
//
// A compressed Condor slice (mode 0 to 5, the literal layout) holds:
//
//   8 raw bytes       only for the slice at output position 0
//   offset codes      as Falcon: a scale byte f (bit 7 set) and the code
//                     array, plus a low-part array for f above 0x80; or the
//                     code array alone (plain codes)
//   length codes      byte array
//   literals          modes 0 and 1: one byte array; modes 2, 3, 4, 5: a
//                     multi-array of 2, 4, 16 and 16 streams
//   tokens            one byte array (first byte with bit 7 clear), or the
//                     byte 0x83 and a multi-array of 8 streams
//   bit area          the rest: offset extra bits and long lengths
//                     (offset_length_area.h)
//
// Token t:
//   bits 0-2  m: a match of m + 2 bytes, or for m = 7 the next length from
//             the back of the length list + 6
//   bits 3-4  a: a literals, or for a = 3 the next length from the front
//   bits 5-7  k: recent offset 0 to 6, or for k = 7 the next new offset
//
// The length list is consumed from both ends, and they must meet at the end.
// Seven recent offsets, all 8 at the slice start: the one a token uses moves
// to the front, the ones ahead of it move back; a new one enters at the
// front. The delta distance d is the offset of the previous token's match.
// With eight token streams the token whose literals begin at position p
// comes from stream (p - slice start) mod 8.
//
// Literal at position p, with s the slice start:
//   0  stream 0 + byte at p - d         3  stream (p - s) mod 4 + byte at p - d
//   1  stream 0                         4  stream (byte at p - 1) >> 4
//   2  first of a run: stream 1,        5  stream (p - s) mod 16 + byte at p - d
//      others: stream 0; + byte at p - d
//
// End margins, with L 16 bytes before the slice end (the slice start for
// slices shorter than 16 bytes): in modes 0 and 1 a token's literal run of
// 25 bytes or more, in mode 2 one of 26 or more, in modes 3 and 5 one whose
// count comes from the length list, must end by L; in every mode a long
// match of more than 16 bytes that starts at least 8 bytes before the slice
// end must end at least 8 bytes before it. Streams that break them fail.
//
// The twelve combinations of literal mode and token-stream form are compiled
// separately from one body. A token whose literal run and match are both at
// most 16 bytes, far enough from the slice end, takes the fast path: both
// are written as 16-byte blocks with no end check (nothing it writes can
// reach the end or the end margins). Every other token checks the room each
// copy has and copies exactly near the end.
//
// On processors with AVX2 (cpu_path.h) the token loops run a second build of
// the same body that keeps the recent offsets in one vector register and
// writes mode 3's short runs with one byte shuffle; both builds give the
// same bytes and fail on the same streams.

#include <algorithm>
#include <cstring>

#include "codec/common/cpu_path.h"
#include "codec/common/mem.h"
#include "codec/common/stream_format.h"
#include "codec/decode/entropy/byte_array.h"
#include "codec/decode/lz/lz_copy.h"
#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decode/lz/offset_length_area.h"
#include "codec/decode/lz/slice_streams.h"

#if TESS_CPU_AVX2_PATH
#include <immintrin.h>
#endif

namespace tess {
namespace {

constexpr size_t kMinPayload = 13;
constexpr int kRecentCount = 7;
constexpr uint8_t kEightTokenStreams = 0x83;
constexpr size_t kEndMargin = 16;
constexpr size_t kLongMatchMargin = 8;

// The streams go into scratch behind the slice's table, up to
// 3 x slice length + kScratchSlack but no further than kScratchLimit.
constexpr size_t kTableBytes = 376;
constexpr size_t kScratchSlack = 0xD020;
constexpr size_t kScratchLimit = kDecoderScratchSize;

constexpr int kMaxLiteralStreams = 16;
constexpr int kLiteralStreams[6] = {1, 1, 2, 4, 16, 16};
constexpr int kTokenStreams = 8;
constexpr uint32_t kNoDistance = 0;

struct CondorState {
  uint8_t* window;
  uint8_t* start;  // the slice start
  uint8_t* end;    // the slice end
  uint8_t* dst_end;
  const uint8_t* margin;  // L: where long literal runs must end
  const uint8_t* lit[kMaxLiteralStreams];
  const uint8_t* lit_end[kMaxLiteralStreams];
  const uint8_t* tok[kTokenStreams];
  const uint8_t* tok_end[kTokenStreams];
  size_t token_count;
  const uint32_t* dist;
  const uint32_t* dist_end;
  const uint32_t* len_front;
  const uint32_t* len_back;
  // Most recent first; each at least 1 and never reaching before the window
  // (new offsets are checked when taken, op only grows).
  size_t recent[kRecentCount];
};

// The literal and token stream cursors of one slice: working copies that the
// token loop keeps apart from CondorState, so that the compiler can hold them
// out of reach of the output stores. Sized for the slice's literal mode and
// token-stream form, so that the few cursors of the common forms can live in
// registers rather than in memory.
template <int kMode, bool kEight>
struct StreamCursors {
  static constexpr int kLit = kLiteralStreams[kMode];
  static constexpr int kTok = kEight ? kTokenStreams : 1;
  const uint8_t* lit[kLit];
  const uint8_t* lit_end[kLit];
  const uint8_t* tok[kTok];
  const uint8_t* tok_end[kTok];
  // Mode 4: the next byte of each context's stream, read one literal ahead
  // (0 at a stream's end), so that the literal that selects the next context
  // is one load away rather than two.
  uint8_t ahead[kMode == 4 ? kLit : 1];
};

// The byte at q, or 0 when q is at the stream's end (nothing is read there).
inline uint8_t NextOrZero(const uint8_t* q, const uint8_t* end) {
  static constexpr uint8_t kZero = 0;
  return *(q != end ? q : &kZero);
}

// Writes n literals at op in the slice's literal layout, with delta distance
// d; `room` bytes are writable at op. Returns false when a literal stream
// runs out.
template <int kMode>
inline bool PutRun(auto& s, const uint8_t* start, uint8_t* op, size_t n, size_t d, size_t room) {
  if constexpr (kMode <= 1) {
    const size_t avail = size_t(s.lit_end[0] - s.lit[0]);
    if (n > avail) return false;
    if (n <= 8 && room >= 8 && avail >= 8) {
      PutLiterals8<kMode == 0>(op, s.lit[0], n, d);
    } else {
      PutLiterals<kMode == 0>(op, s.lit[0], n, d, room, avail);
    }
    s.lit[0] += n;
  } else if constexpr (kMode == 2) {
    if (n == 0) return true;
    const size_t avail = size_t(s.lit_end[0] - s.lit[0]);
    if (s.lit[1] == s.lit_end[1] || n - 1 > avail) return false;
    op[0] = uint8_t(*s.lit[1]++ + *(op - d));
    PutLiterals<true>(op + 1, s.lit[0], n - 1, d, room - 1, avail);
    s.lit[0] += n - 1;
  } else if constexpr (kMode == 4) {
    // The context is the high nibble of the byte before: written earlier in
    // the run, or before the slice (a slice starts at least 8 bytes into
    // the window). It is carried in a register from one literal to the next.
    unsigned prev = op[-1];
    for (size_t i = 0; i < n; ++i) {
      const unsigned j = prev >> 4;
      const uint8_t* q = s.lit[j];
      if (q == s.lit_end[j]) return false;
      prev = s.ahead[j];
      s.lit[j] = ++q;
      s.ahead[j] = NextOrZero(q, s.lit_end[j]);
      op[i] = uint8_t(prev);
    }
  } else {
    constexpr size_t kMask = kMode == 3 ? 3 : 15;
    const size_t q = size_t(op - start);
    const uint8_t* ref = op - d;
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (q + i) & kMask;
      if (s.lit[j] == s.lit_end[j]) return false;
      op[i] = uint8_t(*s.lit[j]++ + ref[i]);
    }
  }
  return true;
}

// Fast path: a token whose literal run and match are at most 16 bytes each,
// at least kFastRoom bytes before the slice end, writes both as blocks.
constexpr size_t kShortRun = 16;
constexpr size_t kShortMatch = 16;
constexpr size_t kFastRoom = 48;
constexpr uint32_t kNoLength = 0;

// `when` (0 or 1) ? a : b, as arithmetic that does not become a branch.
inline size_t Select(size_t when, size_t a, size_t b) {
  const size_t mask = 0 - when;
  return (a & mask) | (b & ~mask);
}

#if TESS_CPU_AVX2_PATH
// Mode 3 with vectors: a run of n <= kShortRun literals at op, whose streams
// all hold at least four bytes, with 16 writable bytes at op. Literal i of
// the run comes from stream (r + i) mod 4, r = (op - start) mod 4, and is
// the (i / 4)-th byte that the run takes from it; so the first four bytes of
// each stream, side by side in one register, are put in run order by one
// byte shuffle chosen by r. The delta bytes are added as one 16-byte vector
// at a distance of 16 or more, as two 8-byte words at 8 or more (the second
// reading what the first wrote), else byte by byte in place.
alignas(16) constexpr uint8_t kFourStreamOrder[4][16] = {
    {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
    {4, 8, 12, 0, 5, 9, 13, 1, 6, 10, 14, 2, 7, 11, 15, 3},
    {8, 12, 0, 4, 9, 13, 1, 5, 10, 14, 2, 6, 11, 15, 3, 7},
    {12, 0, 4, 8, 13, 1, 5, 9, 14, 2, 6, 10, 15, 3, 7, 11},
};

__attribute__((target("avx2"))) inline void PutFourStreamRun(auto& s, const uint8_t* start, uint8_t* op, size_t n,
                                                             size_t d) {
  const size_t r = size_t(op - start) & 3;
  const __m128i heads =
      _mm_setr_epi32(int(Load32(s.lit[0])), int(Load32(s.lit[1])), int(Load32(s.lit[2])), int(Load32(s.lit[3])));
  const __m128i lits = _mm_shuffle_epi8(heads, _mm_load_si128(reinterpret_cast<const __m128i*>(kFourStreamOrder[r])));
  if (d >= 16) {
    const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(op - d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(op), _mm_add_epi8(lits, ref));
  } else if (d >= 8) {
    const __m128i ref_lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(op - d));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(op), _mm_add_epi8(lits, ref_lo));
    const __m128i ref_hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(op + 8 - d));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(op + 8), _mm_add_epi8(_mm_srli_si128(lits, 8), ref_hi));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(op), lits);
    const uint8_t* ref = op - d;
    for (size_t i = 0; i < n; ++i) op[i] = uint8_t(op[i] + ref[i]);
  }
  // Stream j gives the literals i < n with i = (j - r) mod 4 (mod 4).
  for (size_t j = 0; j < 4; ++j) s.lit[j] += (n + 3 - ((j - r) & 3)) >> 2;
}
#endif

// Whether the literal streams hold a whole block for a short run: in modes 0
// and 1 sixteen bytes of the stream; in mode 2 sixteen of stream 0 and the
// first literal in stream 1; in mode 3 with vectors four bytes of each
// stream. Modes 3 to 5 otherwise check each literal as they go.
template <int kMode, bool kVector>
inline bool FastLiteralsReady(const auto& s) {
  if constexpr (kMode <= 2) {
    if (size_t(s.lit_end[0] - s.lit[0]) < kShortRun) return false;
  }
  if constexpr (kMode == 2) {
    if (s.lit[1] == s.lit_end[1]) return false;
  }
  if constexpr (kMode == 3 && kVector) {
    const size_t least = std::min(std::min(size_t(s.lit_end[0] - s.lit[0]), size_t(s.lit_end[1] - s.lit[1])),
                                  std::min(size_t(s.lit_end[2] - s.lit[2]), size_t(s.lit_end[3] - s.lit[3])));
    if (least < kShortRun / 4) return false;
  }
  return true;
}

// A literal run of n <= kShortRun bytes with room for whole blocks at op and
// the streams FastLiteralsReady. Returns false when a literal stream runs
// out (modes 3 to 5).
template <int kMode, bool kVector>
inline bool PutShortRun(auto& s, const uint8_t* start, uint8_t* op, size_t n, size_t d) {
  if constexpr (kMode <= 1) {
    PutLiterals16Wide<kMode == 0>(op, s.lit[0], n, d);
    s.lit[0] += n;
    return true;
  } else if constexpr (kMode == 2) {
    // The first literal from stream 1, the others from stream 0; a run of
    // none writes garbage that the match overwrites and takes nothing.
    const size_t rest = n - (n != 0);
    op[0] = uint8_t(*s.lit[1] + *(op - d));
    s.lit[1] += n != 0;
    PutLiterals16Wide<true>(op + 1, s.lit[0], rest, d);
    s.lit[0] += rest;
    return true;
#if TESS_CPU_AVX2_PATH
  } else if constexpr (kMode == 3 && kVector) {
    PutFourStreamRun(s, start, op, n, d);
    return true;
#endif
  } else {
    return PutRun<kMode>(s, start, op, n, d, kShortRun + kShortMatch);
  }
}

// The seven recent offsets of the token loop, most recent first. Take(k)
// gives the distance of token offset choice k (7: the next new offset) and
// updates them: the one used comes to the front, each of those ahead of it
// moves back one place. Both forms keep an eighth place behind the seven for
// the new offset, so that choosing one of the eight is one step by index:
// the choice follows the data and would predict badly as a branch. The new
// offsets end with a zero stand-in, so that the next one is read with no end
// test: Take returns 0 when the token takes a new offset that does not exist
// (the stand-in) or reaches before the window (recent ones always stay
// inside it), and the offsets are then unspecified.
//
// The baseline form keeps them in memory and moves them by selections by
// index.
struct RecentOffsets {
  static constexpr bool kVector = false;
  size_t r[kRecentCount + 1];

  void Init(const size_t* from) {
    for (int j = 0; j < kRecentCount; ++j) r[j] = from[j];
  }
  size_t Front() const { return r[0]; }
  size_t Take(uint32_t k, const uint32_t*& dist, size_t behind) {
    r[kRecentCount] = *dist;
    const size_t d = r[k];
    dist += k == 7;
    if (d - 1 >= behind) return 0;
    for (uint32_t j = kRecentCount - 1; j > 0; --j) r[j] = r[j - (j <= k)];
    r[0] = d;
    return d;
  }
};

#if TESS_CPU_AVX2_PATH
// The AVX2 form holds the eight places as 32-bit lanes of one register
// (distances stay below 2^32): the new offset is blended into lane 7 and one
// lane permutation per choice does the whole move to the front, with no
// memory traffic. Its functions are built for AVX2 and reach the token loop
// only through the AVX2 runners, which inline them.
alignas(32) constexpr uint32_t kMoveToFront[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 2, 3, 4, 5, 6, 7}, {2, 0, 1, 3, 4, 5, 6, 7}, {3, 0, 1, 2, 4, 5, 6, 7},
    {4, 0, 1, 2, 3, 5, 6, 7}, {5, 0, 1, 2, 3, 4, 6, 7}, {6, 0, 1, 2, 3, 4, 5, 7}, {7, 0, 1, 2, 3, 4, 5, 6},
};

struct RecentOffsetsAvx2 {
  static constexpr bool kVector = true;  // the token loop may use vectors
  __m256i lanes;
  size_t front;

  __attribute__((target("avx2"))) void Init(const size_t* from) {
    lanes = _mm256_setr_epi32(int(from[0]), int(from[1]), int(from[2]), int(from[3]), int(from[4]), int(from[5]),
                              int(from[6]), 0);
    front = from[0];
  }
  size_t Front() const { return front; }
  __attribute__((target("avx2"))) size_t Take(uint32_t k, const uint32_t*& dist, size_t behind) {
    const uint32_t next = *dist;
    dist += k == 7;
    const __m256i with_next = _mm256_blend_epi32(lanes, _mm256_set1_epi32(int(next)), 0x80);
    lanes =
        _mm256_permutevar8x32_epi32(with_next, _mm256_load_si256(reinterpret_cast<const __m256i*>(kMoveToFront[k])));
    const size_t d = uint32_t(_mm256_cvtsi256_si32(lanes));
    if (d - 1 >= behind) return 0;
    front = d;
    return d;
  }
};
#endif

// Runs every token of the slice and its final literal run.
template <int kMode, bool kEight, class Recent>
bool RunTokens(CondorState& state, uint8_t* op) {
  const CondorState& c = state;
  using Cursors = StreamCursors<kMode, kEight>;
  Cursors s;
  for (int j = 0; j < Cursors::kLit; ++j) {
    s.lit[j] = c.lit[j];
    s.lit_end[j] = c.lit_end[j];
  }
  for (int j = 0; j < Cursors::kTok; ++j) {
    s.tok[j] = c.tok[j];
    s.tok_end[j] = c.tok_end[j];
  }
  if constexpr (kMode == 4) {
    for (int j = 0; j < Cursors::kLit; ++j) s.ahead[j] = NextOrZero(s.lit[j], s.lit_end[j]);
  }
  uint8_t* const window = c.window;
  uint8_t* const start = c.start;
  uint8_t* const end = c.end;
  uint8_t* const dst_end = c.dst_end;
  const uint32_t* dist = c.dist;
  const uint32_t* const dist_end = c.dist_end;
  const uint32_t* len_front = c.len_front;
  const uint32_t* len_back = c.len_back;
  Recent recent;
  recent.Init(c.recent);

  // One token stream ends the loop at its end; eight count the tokens.
  const uint8_t* tok = s.tok[0];
  const uint8_t* const tok_end = s.tok_end[0];
  size_t tokens_left = c.token_count;
  while (kEight ? tokens_left-- != 0 : tok != tok_end) {
    uint32_t t;
    if constexpr (kEight) {
      const size_t j = size_t(op - start) & 7;
      if (s.tok[j] == s.tok_end[j]) return false;
      t = *s.tok[j]++;
    } else {
      t = *tok++;
    }

    // Both lengths are read whether or not the token takes them (where the
    // ends have met, a value already used or a stand-in outside the list),
    // and the two ends move by what it took:
    // the literal count and match length follow the data and would predict
    // badly as branches. Ends that pass each other fail.
    const uint32_t a = (t >> 3) & 3;
    const uint32_t m = t & 7;
    const size_t front_len = *len_front;
    const size_t back_len = len_back[-1];
    const size_t takes_front = size_t(a == 3), takes_back = size_t(m == 7);
    const size_t lits = Select(takes_front, front_len, a);
    const size_t mlen = Select(takes_back, back_len + 6, m + 2);
    len_front += takes_front;
    len_back -= takes_back;
    if (len_front > len_back) return false;

    if (size_t(end - op) >= kFastRoom && lits <= kShortRun && mlen <= kShortMatch &&
        FastLiteralsReady<kMode, Recent::kVector>(s)) [[likely]] {
      // The run, the match and their blocks end at most 32 bytes on, well
      // inside the slice and before the end margin L: no end check applies.
      if (!PutShortRun<kMode, Recent::kVector>(s, start, op, lits, recent.Front())) return false;
      op += lits;
      const size_t d = recent.Take(t >> 5, dist, size_t(op - window));
      if (d == 0) return false;
      if (d >= 8) {
        Copy8(op, op - d);
        Copy8(op + 8, op + 8 - d);
      } else {
        CopyShortDistance(op, d, mlen, size_t(dst_end - op));
      }
      op += mlen;
      continue;
    }

    constexpr bool kMarginByLength = kMode <= 2;
    constexpr size_t kMarginRun = kMode == 2 ? 26 : 25;
    const bool margin_applies = kMarginByLength ? lits >= kMarginRun : (kMode != 4 && a == 3);
    if (margin_applies && (op > c.margin || lits > size_t(c.margin - op))) return false;
    if (lits > size_t(end - op)) return false;
    if (!PutRun<kMode>(s, start, op, lits, recent.Front(), size_t(dst_end - op))) return false;
    op += lits;

    const size_t d = recent.Take(t >> 5, dist, size_t(op - window));
    if (d == 0) return false;
    const size_t left = size_t(end - op);
    const size_t room = size_t(dst_end - op);
    if (mlen > left) return false;
    if (m == 7 && mlen > 16 && left >= kLongMatchMargin && mlen > left - kLongMatchMargin) return false;
    if (d < 8) {
      CopyShortDistance(op, d, mlen, room);
    } else {
      CopyMatch(op, d, mlen, room);
    }
    op += mlen;
  }
  // Every distance and length used; the rest of the slice is literals.
  if (dist != dist_end || len_front != len_back) return false;
  return PutRun<kMode>(s, start, op, size_t(end - op), recent.Front(), size_t(dst_end - op));
}

using TokenRunner = bool (*)(CondorState&, uint8_t*);
constexpr TokenRunner kRunners[6][2] = {
    {RunTokens<0, false, RecentOffsets>, RunTokens<0, true, RecentOffsets>},
    {RunTokens<1, false, RecentOffsets>, RunTokens<1, true, RecentOffsets>},
    {RunTokens<2, false, RecentOffsets>, RunTokens<2, true, RecentOffsets>},
    {RunTokens<3, false, RecentOffsets>, RunTokens<3, true, RecentOffsets>},
    {RunTokens<4, false, RecentOffsets>, RunTokens<4, true, RecentOffsets>},
    {RunTokens<5, false, RecentOffsets>, RunTokens<5, true, RecentOffsets>},
};

// The token loops compiled again for AVX2 and BMI2 (see cpu_path.h), with
// the recent offsets in one register.
#if TESS_CPU_AVX2_PATH
template <int kMode, bool kEight>
TESS_CPU_AVX2 bool RunTokensAvx2(CondorState& state, uint8_t* op) {
  return RunTokens<kMode, kEight, RecentOffsetsAvx2>(state, op);
}

constexpr TokenRunner kRunnersAvx2[6][2] = {
    {RunTokensAvx2<0, false>, RunTokensAvx2<0, true>}, {RunTokensAvx2<1, false>, RunTokensAvx2<1, true>},
    {RunTokensAvx2<2, false>, RunTokensAvx2<2, true>}, {RunTokensAvx2<3, false>, RunTokensAvx2<3, true>},
    {RunTokensAvx2<4, false>, RunTokensAvx2<4, true>}, {RunTokensAvx2<5, false>, RunTokensAvx2<5, true>},
};
#endif

// The runner of a literal mode and token-stream form on the process's
// instruction-set variant.
TokenRunner ChooseRunner(int mode, bool eight) {
#if TESS_CPU_AVX2_PATH
  if (ProcessCpuPath() == CpuPath::kAvx2) return kRunnersAvx2[mode][eight ? 1 : 0];
#endif
  return kRunners[mode][eight ? 1 : 0];
}

// Decodes a multi-array of `count` streams into the scratch stretch (copied,
// whatever their form) and moves the scratch cursor behind them. Returns the
// payload bytes used, or -1.
int32_t DecodeStreamGroup(const uint8_t* ip, const uint8_t* src_end, int count, SliceScratch& scratch,
                          const uint8_t** begin, const uint8_t** end) {
  uint8_t* data[kMaxLiteralStreams];
  int32_t sizes[kMaxLiteralStreams];
  int32_t total = 0;
  const int32_t used = DecodeMultiArray(ip, src_end, scratch.cur, scratch.end, data, sizes, count, &total, true,
                                        scratch.cur, scratch.end);
  if (used < 0) return -1;
  uint8_t* top = scratch.cur;
  for (int i = 0; i < count; ++i) {
    if (sizes[i] < 0) return -1;
    begin[i] = data[i];
    end[i] = data[i] + sizes[i];
    if (data[i] >= scratch.cur && data[i] < scratch.end) top = std::max(top, data[i] + sizes[i]);
  }
  scratch.cur = top;
  return used;
}

}  // namespace

int32_t CondorDecodeSlice(const LzDecodeArgs& a) {
  if (a.mode < 0 || a.mode > 5) return -1;
  const uint8_t* ip = a.src;
  const uint8_t* const src_end = a.src_end;
  if (src_end - ip < ptrdiff_t(kMinPayload)) return -1;
  const size_t n = size_t(a.out_end - a.out);

  uint8_t* op = a.out;
  if (!StartSlice(a, ip, op)) return -1;

  SliceScratch scratch{};
  if (!SliceScratchStretch(a, 3, kScratchSlack, kScratchLimit, kTableBytes, &scratch)) return -1;

  CondorState c{};
  int32_t used;
  OffsetCodes offsets;
  if ((used = ReadOffsetCodes(ip, src_end, n / 3, false, scratch, &offsets)) < 0) return -1;
  ip += used;
  ByteSpan length_codes;
  if ((used = DecodeSliceArray(ip, src_end, n / 5, false, scratch, &length_codes)) < 0) return -1;
  ip += used;

  const int literal_streams = kLiteralStreams[a.mode];
  if (literal_streams == 1) {
    ByteSpan lits;
    if ((used = DecodeSliceArray(ip, src_end, n, true, scratch, &lits)) < 0) return -1;
    c.lit[0] = lits.data;
    c.lit_end[0] = lits.end();
  } else {
    if ((used = DecodeStreamGroup(ip, src_end, literal_streams, scratch, c.lit, c.lit_end)) < 0) return -1;
  }
  ip += used;

  if (ip == src_end) return -1;
  const bool eight = (*ip & 0x80) != 0;
  if (!eight) {
    ByteSpan toks;
    if ((used = DecodeSliceArray(ip, src_end, n, true, scratch, &toks)) < 0) return -1;
    c.tok[0] = toks.data;
    c.tok_end[0] = toks.end();
    c.token_count = toks.size;
  } else {
    if (*ip++ != kEightTokenStreams) return -1;
    if ((used = DecodeStreamGroup(ip, src_end, kTokenStreams, scratch, c.tok, c.tok_end)) < 0) return -1;
    for (int j = 0; j < kTokenStreams; ++j) c.token_count += size_t(c.tok_end[j] - c.tok[j]);
  }
  ip += used;

  // At least the slice length must stay free behind the arrays; then the
  // unpacked distances, with a zero stand-in behind them, and the lengths,
  // with one on either side: the token loop reads the next of each without
  // testing for the end of its list.
  if (size_t(scratch.end - scratch.cur) < n) return -1;
  uint32_t* distances = reinterpret_cast<uint32_t*>(scratch.Take(4 * (offsets.codes.size + 1), 16));
  uint32_t* length_slots = reinterpret_cast<uint32_t*>(scratch.Take(4 * (length_codes.size + 2), 16));
  if (distances == nullptr || length_slots == nullptr) return -1;
  uint32_t* const lengths = length_slots + 1;
  uint32_t long_lengths[kMaxLongLengths];
  const int32_t long_count = ReadBitArea(ip, src_end, offsets, distances, long_lengths);
  if (long_count < 0 || !ExpandLengths(length_codes, long_lengths, size_t(long_count), lengths)) return -1;
  distances[offsets.codes.size] = kNoDistance;
  length_slots[0] = kNoLength;
  length_slots[length_codes.size + 1] = kNoLength;

  c.window = a.window;
  c.start = a.out;
  c.end = a.out_end;
  c.dst_end = a.dst_end;
  c.margin = n >= kEndMargin ? a.out_end - kEndMargin : a.out;
  c.dist = distances;
  c.dist_end = distances + offsets.codes.size;
  c.len_front = lengths;
  c.len_back = lengths + length_codes.size;
  for (size_t& r : c.recent) r = kSliceInitialDistance;
  if (!ChooseRunner(a.mode, eight)(c, op)) return -1;
  return int32_t(src_end - a.src);
}

}  // namespace tess
