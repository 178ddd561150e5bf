// Falcon slices.
//
// A compressed Falcon slice (mode 0: delta literals, 1: raw literals) holds:
//
//   8 raw bytes       only for the slice at output position 0
//   literals          byte array; its first header byte has bit 7 clear
//   tokens            byte array, one byte per token
//   offset codes      a scale byte f (bit 7 set) and the code array, plus a
//                     low-part array for f above 0x80; or the code array
//                     alone (plain codes)
//   length codes      byte array
//   bit area          the rest: offset extra bits and long lengths
//                     (offset_length_area.h)
//
// Token t:
//   bits 0-1  a: a literals, or for a = 3 the next length
//   bits 2-5  m: a match of m + 2 bytes, or for m = 15 the next length + 14
//   bits 6-7  k: recent offset 0, 1 or 2, or for k = 3 the next new offset
//
// Three recent offsets, all 8 at the slice start; the one a token uses moves
// to the front, a new one enters at the front and the third falls out. Delta
// literals add the byte one delta distance back, the delta distance being the
// offset of the previous token's match (8 at the slice start). The lengths
// serve literal runs and matches alike, in token order. After the last token
// the literals left fill the rest of the slice exactly.
//
// A fast token loop runs while the destination has room for its fixed-size
// blocks; from the first token where that is no longer proven, a careful one
// copies exactly. Both run the same token step. Both are compiled again for
// AVX2 processors, as Kestrel's.

#include <algorithm>
#include <cstring>

#include "codec/common/cpu_path.h"
#include "codec/common/mem.h"
#include "codec/common/stream_format.h"
#include "codec/decode/lz/lz_copy.h"
#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decode/lz/offset_length_area.h"
#include "codec/decode/lz/slice_streams.h"

namespace tess {
namespace {

constexpr size_t kMinPayload = 13;

// The streams go into scratch behind the slice's table, up to
// 3 x slice length + kScratchSlack but no further than kScratchLimit; behind
// them the unpacked offsets and lengths, and a margin.
constexpr size_t kTableBytes = 64;
constexpr size_t kScratchSlack = 0xD020;
constexpr size_t kScratchLimit = kDecoderScratchSize;
constexpr size_t kTableMargin = 64;

struct FalconCursor {
  uint8_t* op;
  const uint8_t* tok;
  const uint8_t* tok_end;
  const uint8_t* lit;
  const uint8_t* lit_end;
  const uint32_t* dist;  // new offsets
  const uint32_t* dist_end;
  const uint32_t* len;  // lengths
  const uint32_t* len_end;
  // Recent offsets, most recent first. Each is at least 1 and never reaches
  // before the window: new offsets are checked when they are taken, the
  // initial 8 at the slice start, and op only grows.
  size_t recent[3];
};

// The values behind the ends of the offset and length arrays are readable:
// behind the lengths lies the zeroed table margin of kTableMargin bytes, and
// behind the distances their zeroed padding, the lengths and that margin.
// So a token may load its next new offset and its next two lengths before
// it knows whether it takes them, and a run of tokens may pass the ends by
// up to this many values before the cursors are checked: a cursor past its
// end fails the slice.
constexpr size_t kReadAheadValues = kTableMargin / 4;

// Fast margins. A token's literal run of at most kShortRun bytes is written
// as one kShortRun-byte block, and its match of at most kShortMatch bytes as
// one kShortMatch-byte block behind it: up to op + kTokenReach, advancing op
// by at most kTokenReach. Literal blocks also need kShortRun readable
// literal bytes. Longer runs and matches check their own lengths.
constexpr size_t kShortRun = 16;
constexpr size_t kShortMatch = 32;
constexpr size_t kTokenReach = kShortRun + kShortMatch;

// The cursors of the token loops, in locals (registers) while tokens run;
// the stream ends stay in the FalconCursor.
struct TokenRegs {
  uint8_t* op;
  const uint8_t* tok;
  const uint8_t* lit;
  const uint32_t* dist;
  const uint32_t* len;
  size_t r0, r1, r2;

  explicit TokenRegs(const FalconCursor& c)
      : op(c.op), tok(c.tok), lit(c.lit), dist(c.dist), len(c.len), r0(c.recent[0]), r1(c.recent[1]), r2(c.recent[2]) {}

  void StoreTo(FalconCursor& c) const {
    c.op = op;
    c.tok = tok;
    c.lit = lit;
    c.dist = dist;
    c.len = len;
    c.recent[0] = r0;
    c.recent[1] = r1;
    c.recent[2] = r2;
  }
};

// Plain selects on a token's fields become jumps, which mispredict as often
// as those fields change. On x86-64 the token step takes its fields with
// conditional moves written out (sharing their compares); elsewhere with
// these selects: x when v == c (SelectIfEqual) or v < c (SelectIfBelow),
// else y, through a mask that the compiler cannot see through.
#if !(defined(__x86_64__) && defined(__GNUC__))
[[gnu::always_inline]] inline size_t Select(bool take, size_t x, size_t y) {
  size_t mask = size_t(0) - size_t(take);
#if defined(__GNUC__)
  __asm__("" : "+r"(mask));
#endif
  return (x & mask) | (y & ~mask);
}
[[gnu::always_inline]] inline size_t SelectIfEqual(size_t v, size_t c, size_t x, size_t y) {
  return Select(v == c, x, y);
}
[[gnu::always_inline]] inline size_t SelectIfBelow(size_t v, size_t c, size_t x, size_t y) {
  return Select(v < c, x, y);
}
#endif

// *len when v == c, and then len moves on by one value; else x. v is at
// most c. On x86-64 one compare serves the conditional move (32 bits: the
// sums built on the result wrap at 2^32) and the step (sbb gives -1 below c,
// else 0). *len is read in either case.
template <uint32_t c>
[[gnu::always_inline]] inline uint32_t TakeLengthIf(uint32_t v, const uint32_t*& len, uint32_t x) {
#if defined(__x86_64__) && defined(__GNUC__)
  size_t step;
  __asm__(
      "cmpl %[c], %[v]\n\t"
      "cmovel %[next], %[x]\n\t"
      "sbbq %[step], %[step]\n\t"
      "leaq 4(%[len], %[step], 4), %[len]"
      : [x] "+&r"(x), [len] "+&r"(len), [step] "=&r"(step)
      : [v] "r"(v), [c] "i"(c), [next] "m"(*len)
      : "cc");
  return x;
#else
  const uint32_t r = uint32_t(SelectIfEqual(v, c, *len, x));
  len += v == c;
  return r;
#endif
}

enum class Step {
  kNext,  // the next token may follow in the same run
  kEnd,   // a long piece moved op or lit by an unproven amount: margins again
  kFail,
};

// How the fast loop of a slice takes a token's offset and lengths. Without
// a branch (selects) every token pays a few cycles of dependent work; with
// branches only the mispredicted ones pay, a dozen cycles or more each. So
// a field goes by branch where the slice's tokens make it predictable: one
// offset kind (mostly new offsets, as in structured binary data) for the
// offset, few lengths from the length array for the lengths.
enum FastShape : int {
  kSelectAll = 0,
  kBranchyOffsets = 1,
  kBranchyLengths = 2,
};

// The shape for a slice's tokens: branches where at least 3/4 of the tokens
// take one offset kind, and where at most one length per 4 tokens comes from
// the length array (measured on the corpus: below that, the predictor learns
// enough of the pattern for the branches to win).
int ChooseFastShape(const uint8_t* tok, size_t n) {
  uint32_t kinds[4] = {0, 0, 0, 0};
  uint32_t from_lengths = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t t = tok[i];
    kinds[0] += t < 0x40;
    kinds[1] += (t >> 6) == 1;
    kinds[2] += (t >> 6) == 2;
    kinds[3] += t >= 0xC0;
    from_lengths += ((t & 3) == 3) + ((t & 0x3C) == 0x3C);
  }
  const size_t top = std::max({kinds[0], kinds[1], kinds[2], kinds[3]});
  int shape = kSelectAll;
  if (4 * top >= 3 * n) shape |= kBranchyOffsets;
  if (4 * size_t(from_lengths) <= n) shape |= kBranchyLengths;
  return shape;
}

// The token's offset, taken into the recent offsets by a switch on its kind
// (kBranchy) or by selects. False for a new offset of 0 or one reaching
// before the window (recent ones never do), and in the careful form for one
// past the end of the new offsets.
template <bool kFast, bool kBranchy>
[[gnu::always_inline]] inline bool TakeOffset(TokenRegs& g, uint32_t t, const FalconCursor& c, uint8_t* window) {
  const uint32_t k = t >> 6;
  size_t d;
  if constexpr (kBranchy) {
    switch (k) {
      case 0: return true;
      case 1:
        d = g.r1;
        g.r1 = g.r0;
        break;
      case 2:
        d = g.r2;
        g.r2 = g.r1;
        g.r1 = g.r0;
        break;
      default:
        d = *g.dist++;
        g.r2 = g.r1;
        g.r1 = g.r0;
        break;
    }
    g.r0 = d;
  } else {
    d = *g.dist;
#if defined(__x86_64__) && defined(__GNUC__)
    // The same selects with their compares shared: d = r0, r1, r2 or the
    // new offset by k, r2 = r1 for k >= 2, r1 = r0 for k != 0, and the new
    // offsets' cursor one value on for k = 3 (sbb gives -1 below 3, else 0).
    size_t step;
    __asm__(
        "cmpq $2, %[k]\n\t"
        "cmoveq %[r2], %[d]\n\t"
        "cmovbq %[r1], %[d]\n\t"
        "cmovaeq %[r1], %[r2]\n\t"
        "testq %[k], %[k]\n\t"
        "cmoveq %[r0], %[d]\n\t"
        "cmovneq %[r0], %[r1]\n\t"
        "cmpq $3, %[k]\n\t"
        "sbbq %[step], %[step]\n\t"
        "leaq 4(%[dist], %[step], 4), %[dist]"
        : [d] "+&r"(d), [r1] "+&r"(g.r1), [r2] "+&r"(g.r2), [dist] "+&r"(g.dist), [step] "=&r"(step)
        : [k] "r"(size_t(k)), [r0] "r"(g.r0)
        : "cc");
#else
    d = SelectIfBelow(k, 2, SelectIfEqual(k, 0, g.r0, g.r1), SelectIfEqual(k, 3, d, g.r2));
    g.r2 = SelectIfBelow(k, 2, g.r2, g.r1);
    g.r1 = SelectIfEqual(k, 0, g.r1, g.r0);
    g.dist += k == 3;
#endif
    g.r0 = d;
  }
  return !((d - 1 >= size_t(g.op - window)) | (!kFast && g.dist > c.dist_end));
}

// The token's match length, from the token or the length array.
template <bool kBranchy>
[[gnu::always_inline]] inline size_t TokenMatchLength(TokenRegs& g, uint32_t t) {
  const size_t m = (t >> 2) & 15;
  if constexpr (kBranchy) {
    if (m == 15) return *g.len++ + 14;
    return m + 2;
  }
  // m + 2 or the length + 14, both as a sum with 14 (wrapping at 2^32).
  return TakeLengthIf<15>(uint32_t(m), g.len, uint32_t(m) - 12) + uint32_t(14);
}

// A match of any length, checked against the slice end (and in the careful
// form the length cursor against its end) and copied exactly near the end of
// the destination.
template <bool kFast>
[[gnu::always_inline]] inline bool CheckedMatch(TokenRegs& g, size_t mlen, const FalconCursor& c, uint8_t* out_end,
                                                uint8_t* dst_end) {
  if (mlen > size_t(out_end - g.op) || (!kFast && g.len > c.len_end)) return false;
  CopyMatch(g.op, g.r0, mlen, size_t(dst_end - g.op));
  g.op += mlen;
  return true;
}

// One token. The careful form checks every length and every cursor and
// writes exactly. The fast form relies on the caller for the margins of its
// blocks (see kTokenReach) and for the offset and length cursors, which it
// lets pass their ends (see kReadAheadValues); a longer literal run or match
// is checked and copied as in the careful form and ends the run of tokens.
//
// kShape says which of the token's fields are taken by branch (see
// FastShape); the others load the next new offset or the next length
// whatever the token and take it or not by selects.
template <bool kDelta, bool kFast, int kShape>
[[gnu::always_inline]] inline Step TokenStep(TokenRegs& g, const FalconCursor& c, uint8_t* window, uint8_t* out_end,
                                             uint8_t* dst_end) {
  const uint32_t t = *g.tok++;
  const size_t a = t & 3;
  size_t lits;
  if constexpr ((kShape & kBranchyLengths) != 0) {
    lits = a;
    if (a == 3) lits = *g.len++;
  } else {
    lits = TakeLengthIf<3>(uint32_t(a), g.len, uint32_t(a));
  }
  if (kFast && lits <= kShortRun) [[likely]] {
    PutLiterals16Wide<kDelta>(g.op, g.lit, lits, g.r0);
    g.op += lits;
    g.lit += lits;
    if (!TakeOffset<kFast, (kShape & kBranchyOffsets) != 0>(g, t, c, window)) return Step::kFail;
    const size_t mlen = TokenMatchLength<(kShape & kBranchyLengths) != 0>(g, t);
    if (mlen <= kShortMatch) [[likely]] {
      CopyMatch32(g.op, g.r0, mlen);
      g.op += mlen;
      return Step::kNext;
    }
    return CheckedMatch<kFast>(g, mlen, c, out_end, dst_end) ? Step::kEnd : Step::kFail;
  }
  if (lits > size_t(c.lit_end - g.lit) || lits > size_t(out_end - g.op) || (!kFast && g.len > c.len_end)) {
    return Step::kFail;
  }
  if constexpr (kFast) {
    PutLiterals<kDelta>(g.op, g.lit, lits, g.r0, size_t(dst_end - g.op), size_t(c.lit_end - g.lit));
  } else {
    PutLiteralsExact<kDelta>(g.op, g.lit, lits, g.r0);
  }
  g.op += lits;
  g.lit += lits;
  if (!TakeOffset<kFast, (kShape & kBranchyOffsets) != 0>(g, t, c, window)) return Step::kFail;
  return CheckedMatch<kFast>(g, TokenMatchLength<(kShape & kBranchyLengths) != 0>(g, t), c, out_end, dst_end)
             ? Step::kEnd
             : Step::kFail;
}

// Runs the tokens from c.tok on while the fast margins hold, and returns
// with c at the first token it did not take. Returns false on an invalid
// stream.
//
// From a given op, lit and cursors, at least
//   min((fast_stop - op) / kTokenReach, (lit_stop - lit) / kShortRun) + 1
// tokens keep their blocks inside the margins, and (len_end - len +
// kReadAheadValues) / 2 tokens (two lengths each at most) and dist_end -
// dist + kReadAheadValues tokens (one new offset each) keep their loads
// inside the readable values. The loop counts such a batch once and runs it
// with one test per token; the cursors are checked against their ends after
// each batch.
template <bool kDelta, int kShape>
bool RunTokensFast(FalconCursor& c, uint8_t* window, uint8_t* out_end, uint8_t* dst_end) {
  TokenRegs g(c);
  if (size_t(out_end - g.op) < kTokenReach || size_t(c.lit_end - g.lit) < kShortRun) return true;
  const uint8_t* const fast_stop = out_end - kTokenReach;
  const uint8_t* const lit_stop = c.lit_end - kShortRun;

  bool ok = true;
  while (g.tok < c.tok_end && g.op <= fast_stop && g.lit <= lit_stop) {
    if (g.len > c.len_end || g.dist > c.dist_end) {
      ok = false;
      break;
    }
    const size_t batch =
        std::min({size_t(c.tok_end - g.tok), size_t(fast_stop - g.op) / kTokenReach + 1,
                  size_t(lit_stop - g.lit) / kShortRun + 1, size_t(c.len_end - g.len + kReadAheadValues) / 2,
                  size_t(c.dist_end - g.dist) + kReadAheadValues});
    const uint8_t* const batch_end = g.tok + batch;
    Step step;
    do {
      step = TokenStep<kDelta, true, kShape>(g, c, window, out_end, dst_end);
    } while (step == Step::kNext && g.tok != batch_end);
    if (step == Step::kFail) {
      ok = false;
      break;
    }
  }
  ok = ok && g.len <= c.len_end && g.dist <= c.dist_end;
  g.StoreTo(c);
  return ok;
}

// Runs the tokens from c.tok to the end, checking every copy and writing
// exactly. Returns false on an invalid stream.
template <bool kDelta>
bool RunTokensCareful(FalconCursor& c, uint8_t* window, uint8_t* out_end, uint8_t* dst_end) {
  TokenRegs g(c);
  bool ok = true;
  while (g.tok < c.tok_end) {
    if (TokenStep<kDelta, false, kSelectAll>(g, c, window, out_end, dst_end) == Step::kFail) {
      ok = false;
      break;
    }
  }
  g.StoreTo(c);
  return ok;
}

template <bool kDelta>
bool RunTokensFastAs(int shape, FalconCursor& c, uint8_t* window, uint8_t* out_end, uint8_t* dst_end) {
  switch (shape) {
    case kSelectAll: return RunTokensFast<kDelta, kSelectAll>(c, window, out_end, dst_end);
    case kBranchyOffsets: return RunTokensFast<kDelta, kBranchyOffsets>(c, window, out_end, dst_end);
    case kBranchyLengths: return RunTokensFast<kDelta, kBranchyLengths>(c, window, out_end, dst_end);
    default: return RunTokensFast<kDelta, kBranchyOffsets | kBranchyLengths>(c, window, out_end, dst_end);
  }
}

template <bool kDelta>
bool DecodeTokens(FalconCursor& c, uint8_t* window, uint8_t* out_end, uint8_t* dst_end) {
  if (!RunTokensFastAs<kDelta>(ChooseFastShape(c.tok, size_t(c.tok_end - c.tok)), c, window, out_end, dst_end)) {
    return false;
  }
  if (!RunTokensCareful<kDelta>(c, window, out_end, dst_end)) return false;
  // Every offset and length used; the literals left fill the slice exactly.
  const size_t n = size_t(out_end - c.op);
  if (c.dist != c.dist_end || c.len != c.len_end || n != size_t(c.lit_end - c.lit)) return false;
  PutLiteralsExact<kDelta>(c.op, c.lit, n, c.recent[0]);
  return true;
}

// The token loops compiled again for AVX2 and BMI2 (see cpu_path.h); the
// baseline calls them as they are.
#if TESS_CPU_AVX2_PATH
TESS_CPU_AVX2 bool DecodeTokensAvx2(bool delta, FalconCursor& c, uint8_t* window, uint8_t* out_end, uint8_t* dst_end) {
  return delta ? DecodeTokens<true>(c, window, out_end, dst_end) : DecodeTokens<false>(c, window, out_end, dst_end);
}
#endif

bool DecodeTokensOnPath(CpuPath path, bool delta, FalconCursor& c, uint8_t* window, uint8_t* out_end,
                        uint8_t* dst_end) {
#if TESS_CPU_AVX2_PATH
  if (path == CpuPath::kAvx2) return DecodeTokensAvx2(delta, c, window, out_end, dst_end);
#endif
  (void)path;
  return delta ? DecodeTokens<true>(c, window, out_end, dst_end) : DecodeTokens<false>(c, window, out_end, dst_end);
}

bool Overlaps(const void* a, const void* a_end, const void* b, const void* b_end) {
  return uintptr_t(a) < uintptr_t(b_end) && uintptr_t(b) < uintptr_t(a_end);
}

}  // namespace

int32_t FalconDecodeSlice(const LzDecodeArgs& a) {
  if (a.mode < 0 || a.mode > 1) return -1;
  const uint8_t* ip = a.src;
  const uint8_t* const src_end = a.src_end;
  if (src_end - ip < ptrdiff_t(kMinPayload)) return -1;
  const size_t n = size_t(a.out_end - a.out);

  uint8_t* op = a.out;
  if (!StartSlice(a, ip, op)) return -1;
  if (ip[0] & 0x80) return -1;

  // A payload that lies in the destination would be overwritten while it is
  // still being read: then its stored arrays are copied out first. The bit
  // area is read completely before the first token.
  const bool force_copy = Overlaps(a.src, a.src_end, a.out, a.dst_end);

  SliceScratch scratch{};
  if (!SliceScratchStretch(a, 3, kScratchSlack, kScratchLimit, kTableBytes, &scratch)) return -1;

  ByteSpan lits, toks, length_codes;
  OffsetCodes offsets;
  int32_t used;
  if ((used = DecodeSliceArray(ip, src_end, n, force_copy, scratch, &lits)) < 0) return -1;
  ip += used;
  if ((used = DecodeSliceArray(ip, src_end, n, force_copy, scratch, &toks)) < 0) return -1;
  ip += used;
  if ((used = ReadOffsetCodes(ip, src_end, toks.size, force_copy, scratch, &offsets)) < 0) return -1;
  ip += used;
  if ((used = DecodeSliceArray(ip, src_end, n / 4, force_copy, scratch, &length_codes)) < 0) return -1;
  ip += used;

  // The distances fill whole 16-byte units, their padding zeroed, so that the
  // loops' reads past the last distance find defined values.
  const size_t distance_bytes = 4 * offsets.codes.size;
  const size_t distance_room = (distance_bytes + 15) & ~size_t(15);
  uint32_t* distances = reinterpret_cast<uint32_t*>(scratch.Take(distance_room, 16));
  uint32_t* lengths = reinterpret_cast<uint32_t*>(scratch.Take(4 * length_codes.size, 16));
  uint8_t* const margin = scratch.Take(kTableMargin, 1);
  if (distances == nullptr || lengths == nullptr || margin == nullptr) return -1;
  std::memset(reinterpret_cast<uint8_t*>(distances) + distance_bytes, 0, distance_room - distance_bytes);
  std::memset(margin, 0, kTableMargin);

  uint32_t long_lengths[kMaxLongLengths];
  const int32_t long_count = ReadBitArea(ip, src_end, offsets, distances, long_lengths);
  if (long_count < 0 || !ExpandLengths(length_codes, long_lengths, size_t(long_count), lengths)) return -1;

  FalconCursor c{};
  c.op = op;
  c.tok = toks.data;
  c.tok_end = toks.end();
  c.lit = lits.data;
  c.lit_end = lits.end();
  c.dist = distances;
  c.dist_end = distances + offsets.codes.size;
  c.len = lengths;
  c.len_end = lengths + length_codes.size;
  c.recent[0] = c.recent[1] = c.recent[2] = kSliceInitialDistance;
  const bool ok = DecodeTokensOnPath(ProcessCpuPath(), a.mode == 0, c, a.window, a.out_end, a.dst_end);
  return ok ? int32_t(src_end - a.src) : -1;
}

}  // namespace tess
