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
// copies exactly. Both are compiled again for AVX2 processors, as Kestrel's.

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

// Fast margins. A token's literal run of at most 16 bytes is written as a
// 16-byte block, and its match of at most 16 bytes as a 16-byte block
// behind it: up to op + 32, advancing op by at most 32. So while
// op + kFastMargin <= out_end neither needs a bounds check; longer runs and
// matches check their own lengths. Literal blocks also need 16 readable
// literal bytes.
constexpr size_t kFastMargin = 32;
constexpr size_t kShortRun = 16;
constexpr size_t kMatchBlock = 16;

// Runs the tokens from c.tok on while the fast margins hold, and returns
// with c at the first token it did not take. Returns false on an invalid
// stream.
//
// The offset is chosen without a branch: which of the four a token takes
// follows the data and predicts badly. The next new offset is loaded before
// it is known whether the token takes it: the value at dist_end is readable
// (the lengths and the zeroed table margin lie behind the distances), and a
// token that takes it fails.
//
// The cursors of every token live in locals; the stream ends stay in c, out
// of the registers that the hot cursors need.
template <bool kDelta>
bool RunTokensFast(FalconCursor& c, uint8_t* window, uint8_t* out_end, uint8_t* dst_end) {
  uint8_t* op = c.op;
  const uint8_t* tok = c.tok;
  const uint8_t* const tok_end = c.tok_end;
  const uint8_t* lit = c.lit;
  const uint32_t* dist = c.dist;
  const uint32_t* len = c.len;
  size_t r0 = c.recent[0], r1 = c.recent[1], r2 = c.recent[2];
  if (size_t(out_end - op) < kFastMargin || size_t(c.lit_end - lit) < kShortRun) return true;
  const uint8_t* const fast_stop = out_end - kFastMargin;
  const uint8_t* const lit_stop = c.lit_end - kShortRun;

  bool ok = false;
  while (tok < tok_end) {
    if (op > fast_stop || lit > lit_stop) break;
    const uint32_t t = *tok++;
    size_t lits = t & 3;
    if (lits == 3) {
      if (len == c.len_end) goto done;
      lits = *len++;
    }
    if (lits <= kShortRun) [[likely]] {
      PutLiterals16Wide<kDelta>(op, lit, lits, r0);
    } else {
      if (lits > size_t(c.lit_end - lit) || lits > size_t(out_end - op)) goto done;
      PutLiterals<kDelta>(op, lit, lits, r0, size_t(dst_end - op), size_t(c.lit_end - lit));
    }
    op += lits;
    lit += lits;

    {
      const uint32_t k = t >> 6;
      const size_t fresh = *dist;
      size_t d = k == 3 ? fresh : r2;
      d = k == 1 ? r1 : d;
      d = k == 0 ? r0 : d;
      r2 = k >= 2 ? r1 : r2;
      r1 = k != 0 ? r0 : r1;
      r0 = d;
      dist += k == 3;
      // A new offset must exist, be nonzero and stay inside the window
      // (recent ones always do).
      if ((d - 1 >= size_t(op - window)) | (dist > c.dist_end)) goto done;
    }

    const size_t m = (t >> 2) & 15;
    if (m < 15 && size_t(out_end - op) >= kMatchBlock) [[likely]] {
      CopyMatch16(op, r0, m + 2);
      op += m + 2;
    } else {
      size_t mlen = m + 2;
      if (m == 15) {
        if (len == c.len_end) goto done;
        mlen = *len++ + 14;
      }
      if (mlen > size_t(out_end - op)) goto done;
      CopyMatch(op, r0, mlen, size_t(dst_end - op));
      op += mlen;
    }
  }
  ok = true;
done:
  c.op = op;
  c.tok = tok;
  c.lit = lit;
  c.dist = dist;
  c.len = len;
  c.recent[0] = r0;
  c.recent[1] = r1;
  c.recent[2] = r2;
  return ok;
}

// Runs the tokens from c.tok to the end, checking every copy and writing
// exactly. Returns false on an invalid stream.
template <bool kDelta>
bool RunTokensCareful(FalconCursor& c, uint8_t* window, uint8_t* out_end, uint8_t* dst_end) {
  uint8_t* op = c.op;
  const uint8_t* lit = c.lit;
  size_t r0 = c.recent[0], r1 = c.recent[1], r2 = c.recent[2];
  bool ok = false;
  while (c.tok < c.tok_end) {
    const uint32_t t = *c.tok++;
    size_t lits = t & 3;
    if (lits == 3) {
      if (c.len == c.len_end) goto done;
      lits = *c.len++;
    }
    if (lits > size_t(c.lit_end - lit) || lits > size_t(out_end - op)) goto done;
    PutLiteralsExact<kDelta>(op, lit, lits, r0);
    op += lits;
    lit += lits;

    switch (t >> 6) {
      case 0: break;
      case 1: std::swap(r0, r1); break;
      case 2: {
        const size_t d = r2;
        r2 = r1;
        r1 = r0;
        r0 = d;
        break;
      }
      default: {
        if (c.dist == c.dist_end) goto done;
        const size_t d = *c.dist++;
        if (d == 0 || d > size_t(op - window)) goto done;
        r2 = r1;
        r1 = r0;
        r0 = d;
        break;
      }
    }

    const size_t m = (t >> 2) & 15;
    size_t mlen = m + 2;
    if (m == 15) {
      if (c.len == c.len_end) goto done;
      mlen = *c.len++ + 14;
    }
    if (mlen > size_t(out_end - op)) goto done;
    CopyMatch(op, r0, mlen, size_t(dst_end - op));
    op += mlen;
  }
  ok = true;
done:
  c.op = op;
  c.lit = lit;
  c.recent[0] = r0;
  c.recent[1] = r1;
  c.recent[2] = r2;
  return ok;
}

template <bool kDelta>
bool DecodeTokens(FalconCursor& c, uint8_t* window, uint8_t* out_end, uint8_t* dst_end) {
  if (!RunTokensFast<kDelta>(c, window, out_end, dst_end)) return false;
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

  uint32_t* distances = reinterpret_cast<uint32_t*>(scratch.Take(4 * offsets.codes.size, 16));
  uint32_t* lengths = reinterpret_cast<uint32_t*>(scratch.Take(4 * length_codes.size, 16));
  uint8_t* const margin = scratch.Take(kTableMargin, 1);
  if (distances == nullptr || lengths == nullptr || margin == nullptr) return -1;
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
