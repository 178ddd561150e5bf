// Kestrel slices.
//
// A compressed Kestrel slice covers up to 128 KiB of output, decoded in one or
// two halves of at most 64 KiB. Its payload holds, in order:
//
//   8 raw bytes            only for the slice at output position 0
//   literals               byte array
//   tokens                 byte array, one byte per token
//   token split            16-bit LE, only for slices above 64 KiB: how many
//                          tokens belong to the first half
//   near offsets           16-bit LE count q and q 16-bit LE distances, or
//                          q = 0xFFFF and two byte arrays of equal size
//                          holding the high and the low bytes
//   far-offset counts      24-bit LE v: 0 for none, else v >> 12 for the first
//                          half and v & 0xFFF for the second; a count of 0xFFF
//                          is replaced by a 16-bit LE count that follows
//   far offsets            3 bytes LE each (a 4th byte adds b << 22 to values
//                          of 0xC00000 and up, where the half's limit allows),
//                          first the first half's group, then the second's
//   lengths                the rest of the payload: a byte L, and for L >= 252
//                          a 16-bit LE w making the value L + 4w
//
// Tokens:
//   0x18-0xFF  t & 7 literals, then a match of (t >> 3) & 15 bytes; bit 7
//              clear takes a new near offset, set reuses the recent offset
//              (and then the match may be empty)
//   0x00       length + 64 literals
//   0x01       match of length + 91 bytes at a new near offset
//   0x02       match of length + 29 bytes at the next far offset
//   0x03-0x17  match of t + 5 bytes at the next far offset
//
// A far offset is measured back from the start of its half, not from the
// current position, and may reach the start of the destination buffer. The
// recent offset starts 8 bytes back in every slice and carries from the
// first half into the second. Delta literals (mode 0) add the byte one recent
// distance back, with the recent offset in force before the token's match.
//
// Fast and careful token loops are compiled from one body. The fast one runs
// while the destination has room for its fixed-size blocks; from the first
// token where that is no longer proven, the careful one copies exactly.

#include <algorithm>
#include <cstring>

#include "codec/common/cpu_path.h"
#include "codec/common/mem.h"
#include "codec/decode/lz/lz_copy.h"
#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decode/lz/slice_streams.h"

namespace tess {
namespace {

constexpr size_t kHalfSize = 0x10000;
constexpr size_t kMinPayload = 10;

// The streams are decoded into scratch behind the slice's tables, up to
// 2 x slice length + kScratchSlack, but no further than kScratchLimit.
constexpr size_t kTableBytes = 104;
constexpr size_t kScratchSlack = 0x4020;
constexpr size_t kScratchLimit = 0x40000;
// Zero bytes behind each group of far offsets.
constexpr size_t kFarPadding = 32;
// The far match whose source TakeFar prefetches: this many values ahead of
// the one taken (readable: within the padding).
constexpr size_t kFarPrefetchAhead = 2;
static_assert(kFarPrefetchAhead * 4 <= kFarPadding, "prefetched far values are readable");
// Far values of 0xC00000 and up carry a 4th byte when the half's limit is at
// least this.
constexpr size_t kFarLongFormLimit = 0xBFFFFF;

// Where the decoding of a slice stands; carried from one token loop to the
// next and from the first half into the second.
struct KestrelCursor {
  uint8_t* op;
  const uint8_t* tok;
  const uint8_t* tok_end;  // end of the current half's tokens
  const uint8_t* lit;
  const uint8_t* lit_end;
  const uint8_t* near;  // 16-bit little-endian distances
  const uint8_t* near_end;
  const uint32_t* far;  // values measured back from the half start
  const uint32_t* far_end;
  const uint8_t* len;
  const uint8_t* len_end;
  // The recent offset as a distance back from op. It is at least 1 and never
  // reaches before the window: it is checked when it is set, and op only
  // grows.
  size_t dist;
};

struct Half {
  uint8_t* window;
  uint8_t* start;
  uint8_t* end;
  uint8_t* dst_end;
};

inline bool ReadLength(KestrelCursor& c, size_t* value) {
  if (c.len == c.len_end) return false;
  size_t v = *c.len++;
  if (v >= 252) {
    if (c.len_end - c.len < 2) return false;
    v += 4 * size_t(LoadLE16(c.len));
    c.len += 2;
  }
  *value = v;
  return true;
}

// The next near offset as a distance, or 0 when the stream is exhausted or
// the distance is 0 or reaches before the window.
inline size_t TakeNear(const uint8_t*& near, const KestrelCursor& c, const Half& h, const uint8_t* op) {
  if (near == c.near_end) return 0;
  size_t g = LoadLE16(near);
  near += 2;
  return g <= size_t(op - h.window) ? g : 0;
}

// The next far offset as a distance, or 0 when the group is exhausted or the
// source is op itself.
inline size_t TakeFar(KestrelCursor& c, const Half& h, const uint8_t* op) {
  if (c.far == c.far_end) return 0;
  // The value is at most the half's distance from the window (checked when
  // the offsets were read), so the source lies in [window, half start]; it
  // is op itself only for a value of 0 at the half start.
  const size_t dist = size_t(op - (h.start - *c.far++));
  // Far sources are the ones most likely to miss the cache: start loading
  // the source of a later far match now. The values behind the group's end
  // are its zero padding, whose source is the half start.
  __builtin_prefetch(h.start - c.far[kFarPrefetchAhead - 1]);
  return dist;
}

// Runs the tokens of the current half from c.tok up to c.tok_end. The fast
// variant (kSafe false) returns early, with c at the first token it did not
// take, as soon as its margins are no longer proven; the careful variant runs
// to the end. Returns false on an invalid stream.
//
// The cursors of every token live in locals; the rarely used ones (lengths,
// far offsets, the stream ends) stay in c and h, out of the registers that
// the hot ones need.
template <bool kDelta, bool kSafe>
bool RunTokens(KestrelCursor& c, const Half& h) {
  uint8_t* op = c.op;
  const uint8_t* tok = c.tok;
  const uint8_t* const tok_end = c.tok_end;
  const uint8_t* lit = c.lit;
  const uint8_t* near = c.near;
  size_t dist = c.dist;

  // Fast margins. A short token writes an 8-byte literal block at op and a
  // 16-byte match block at op + 7 at most, so up to op + 23, and advances op
  // by at most 7 + 15 = 22. A medium token writes a 32-byte block at op and
  // advances by at most 28. So while op + 28 <= half end and op + 32 <=
  // dst_end, neither kind needs a bounds check; long tokens check their own
  // lengths. Literal blocks also need 8 readable literal bytes: lit <=
  // lit_stop.
  uint8_t* fast_stop = op;
  const uint8_t* lit_stop = lit;
  if constexpr (!kSafe) {
    if (h.end - op < 28 || h.dst_end - op < 32 || c.lit_end - lit < 8) return true;
    fast_stop = std::min(h.end - 28, h.dst_end - 32) + 1;
    lit_stop = c.lit_end - 8;
  }

  bool ok = true;
  while (tok < tok_end) {
    if constexpr (!kSafe) {
      if (op >= fast_stop || lit > lit_stop) break;
    }
    const uint32_t t = *tok++;
    if (t >= 0x18) {
      const size_t lits = t & 7;
      const size_t mlen = (t >> 3) & 15;
      if constexpr (kSafe) {
        if (lits > size_t(c.lit_end - lit) || lits + mlen > size_t(h.end - op)) {
          ok = false;
          break;
        }
        PutLiteralsExact<kDelta>(op, lit, lits, dist);
      } else {
        PutLiterals8<kDelta>(op, lit, lits, dist);
      }
      op += lits;
      lit += lits;
      // New near offset (bit 7 clear) or the recent one, chosen without a
      // branch: which one a token takes follows the data and predicts
      // badly. The 2 bytes at near are readable even when the stream is
      // exhausted (see NearStream). A new offset must exist, be nonzero and
      // stay inside the window.
      const size_t take = ((t >> 7) & 1) ^ 1;
      const size_t g = LoadLE16(near);
      if (take & ((near == c.near_end) | (g - 1 >= size_t(op - h.window)))) {
        ok = false;
        break;
      }
      dist = take ? g : dist;
      near += 2 * take;
      // The next new near offset is used within a token or two, 22 bytes
      // further on at most: start loading its source line. The address is
      // only a hint (it may lie before the window; a prefetch never
      // faults), so it is formed as an integer.
      __builtin_prefetch(reinterpret_cast<const void*>(uintptr_t(op) + 16 - LoadLE16(near)));
      if constexpr (kSafe) {
        CopyMatch(op, dist, mlen, size_t(h.dst_end - op));
      } else {
        CopyMatch16(op, dist, mlen);
      }
      op += mlen;
    } else if (t >= 3) {
      const size_t n = t + 5;
      dist = TakeFar(c, h, op);
      if (dist == 0) {
        ok = false;
        break;
      }
      if constexpr (kSafe) {
        if (n > size_t(h.end - op)) {
          ok = false;
          break;
        }
        CopyMatch(op, dist, n, size_t(h.dst_end - op));
      } else {
        CopyMatch32(op, dist, n);
      }
      op += n;
    } else if (t == 0) {
      size_t v;
      if (!ReadLength(c, &v)) {
        ok = false;
        break;
      }
      const size_t n = v + 64;
      if (n > size_t(c.lit_end - lit) || n > size_t(h.end - op)) {
        ok = false;
        break;
      }
      PutLiteralsExact<kDelta>(op, lit, n, dist);
      op += n;
      lit += n;
    } else {
      size_t v;
      if (!ReadLength(c, &v)) {
        ok = false;
        break;
      }
      const size_t n = v + (t == 1 ? 91 : 29);
      dist = t == 1 ? TakeNear(near, c, h, op) : TakeFar(c, h, op);
      if (dist == 0 || n > size_t(h.end - op)) {
        ok = false;
        break;
      }
      CopyMatch(op, dist, n, size_t(h.dst_end - op));
      op += n;
    }
  }
  c.op = op;
  c.tok = tok;
  c.lit = lit;
  c.near = near;
  c.dist = dist;
  return ok;
}

// Decodes one half: its tokens, then the literals that fill it.
template <bool kDelta>
bool DecodeHalf(KestrelCursor& c, const Half& h) {
  for (size_t k = 0; k < kFarPrefetchAhead; ++k) __builtin_prefetch(h.start - c.far[k]);
  if (!RunTokens<kDelta, false>(c, h)) return false;
  if (!RunTokens<kDelta, true>(c, h)) return false;
  const size_t n = size_t(h.end - c.op);
  if (n > size_t(c.lit_end - c.lit)) return false;
  PutLiteralsExact<kDelta>(c.op, c.lit, n, c.dist);
  c.op += n;
  c.lit += n;
  return true;
}

// The token loops compiled again for AVX2 and BMI2 (see cpu_path.h). The
// baseline calls them as they are: a flattened baseline copy decoded a few
// percent slower.
#if TESS_CPU_AVX2_PATH
TESS_CPU_AVX2 bool DecodeHalfAvx2(bool delta, KestrelCursor& c, const Half& h) {
  return delta ? DecodeHalf<true>(c, h) : DecodeHalf<false>(c, h);
}
#endif

bool DecodeHalfOnPath(CpuPath path, bool delta, KestrelCursor& c, const Half& h) {
#if TESS_CPU_AVX2_PATH
  if (path == CpuPath::kAvx2) return DecodeHalfAvx2(delta, c, h);
#endif
  (void)path;
  return delta ? DecodeHalf<true>(c, h) : DecodeHalf<false>(c, h);
}

// Reads `count` far values into `out` (followed by kFarPadding zero bytes),
// each at most `limit`.
bool ReadFarGroup(const uint8_t*& ip, const uint8_t* src_end, size_t count, size_t limit, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) {
    if (src_end - ip < 3) return false;
    uint32_t v = LoadLE24(ip);
    ip += 3;
    if (limit >= kFarLongFormLimit && v >= 0xC00000) {
      if (ip == src_end) return false;
      v += uint32_t(*ip++) << 22;
    }
    if (v > limit) return false;
    out[i] = v;
  }
  std::memset(out + count, 0, kFarPadding);
  return true;
}

}  // namespace

int32_t KestrelDecodeSlice(const LzDecodeArgs& a) {
  if (a.mode < 0 || a.mode > 1) return -1;
  const uint8_t* ip = a.src;
  const uint8_t* const src_end = a.src_end;
  if (src_end - ip < ptrdiff_t(kMinPayload)) return -1;
  const size_t n = size_t(a.out_end - a.out);

  uint8_t* op = a.out;
  if (!StartSlice(a, ip, op)) return -1;

  SliceScratch scratch{};
  if (!SliceScratchStretch(a, 2, kScratchSlack, kScratchLimit, kTableBytes, &scratch)) return -1;

  ByteSpan lits, toks;
  int32_t used = DecodeSliceArray(ip, src_end, n, false, scratch, &lits);
  if (used < 0) return -1;
  ip += used;
  used = DecodeSliceArray(ip, src_end, n, false, scratch, &toks);
  if (used < 0) return -1;
  ip += used;

  size_t first_half_tokens = toks.size;
  if (n > kHalfSize) {
    if (src_end - ip < 2) return -1;
    first_half_tokens = LoadLE16(ip);
    ip += 2;
    if (first_half_tokens > toks.size) return -1;
  }

  // Near offsets, as 16-bit little-endian values either in the payload or,
  // combined from their high- and low-byte arrays, in scratch.
  //
  // NearStream: the token loop loads the 2 bytes at the stream's cursor
  // before it knows whether the token takes a new offset, so at least 2
  // readable bytes must follow the stream's end: in the payload the
  // far-offset counts (3 bytes, checked below) follow it; in scratch the
  // far-offset groups, each with its kFarPadding bytes, are taken behind
  // it.
  if (src_end - ip < 2) return -1;
  size_t near_count = LoadLE16(ip);
  ip += 2;
  const uint8_t* near;
  if (near_count == 0xFFFF) {
    ByteSpan hi, lo;
    if ((used = DecodeSliceArray(ip, src_end, n / 2, false, scratch, &hi)) < 0) return -1;
    ip += used;
    if ((used = DecodeSliceArray(ip, src_end, n / 2, false, scratch, &lo)) < 0) return -1;
    ip += used;
    if (hi.size != lo.size) return -1;
    uint8_t* combined = scratch.Take(2 * hi.size, 2);
    if (combined == nullptr) return -1;
    for (size_t i = 0; i < hi.size; ++i) StoreLE16(combined + 2 * i, uint32_t(hi.data[i]) << 8 | lo.data[i]);
    near = combined;
    near_count = hi.size;
  } else {
    if (size_t(src_end - ip) < 2 * near_count) return -1;
    near = ip;
    ip += 2 * near_count;
  }

  // Far offsets.
  if (src_end - ip < 3) return -1;
  const uint32_t counts = LoadLE24(ip);
  ip += 3;
  size_t far_count[2] = {0, 0};
  if (counts != 0) {
    far_count[0] = counts >> 12;
    far_count[1] = counts & 0xFFF;
    for (size_t& count : far_count) {
      if (count == 0xFFF) {
        if (src_end - ip < 2) return -1;
        count = LoadLE16(ip);
        ip += 2;
      }
    }
  }
  uint32_t* far[2];
  const size_t far_limit[2] = {size_t(a.out - a.window), size_t(a.out - a.window) + kHalfSize};
  for (int k = 0; k < 2; ++k) {
    far[k] = reinterpret_cast<uint32_t*>(scratch.Take(4 * far_count[k] + kFarPadding, 4));
    if (far[k] == nullptr || !ReadFarGroup(ip, src_end, far_count[k], far_limit[k], far[k])) return -1;
  }

  // The rest is the length stream.
  KestrelCursor c{};
  c.op = op;
  c.tok = toks.data;
  c.tok_end = toks.data + first_half_tokens;
  c.lit = lits.data;
  c.lit_end = lits.end();
  c.near = near;
  c.near_end = near + 2 * near_count;
  c.far = far[0];
  c.far_end = far[0] + far_count[0];
  c.len = ip;
  c.len_end = src_end;
  c.dist = kSliceInitialDistance;

  const bool delta = a.mode == 0;
  const CpuPath path = ProcessCpuPath();
  const Half first{a.window, a.out, a.out + std::min(n, kHalfSize), a.dst_end};
  if (!DecodeHalfOnPath(path, delta, c, first)) return -1;
  if (n > kHalfSize) {
    const Half second{a.window, a.out + kHalfSize, a.out_end, a.dst_end};
    c.op = second.start;
    c.tok_end = toks.end();
    c.far = far[1];
    c.far_end = far[1] + far_count[1];
    if (!DecodeHalfOnPath(path, delta, c, second)) return -1;
  }
  if (c.len != c.len_end) return -1;
  return int32_t(src_end - a.src);
}

}  // namespace tess
