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
// Two token loops: the fast one runs while the destination has room for its
// fixed-size blocks; from the first token where that is no longer proven,
// the careful one checks every length and copies exactly.

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The next new near offset is used within a token or two, 22 bytes further
// on at most: start loading its source line. The address is only a hint (it
// may lie before the window; a prefetch never faults), so it is formed as an
// integer. This paid only for delta literals, whose tokens do more work
// around it. The near cursor must be readable (at most on the zeros behind
// the stream).
template <bool kDelta>
inline void PrefetchNextNear(const uint8_t* op, const uint8_t* near) {
  if constexpr (kDelta) __builtin_prefetch(reinterpret_cast<const void*>(uintptr_t(op) + 16 - LoadLE16(near)));
}

// How a slice's fast token loop takes its offsets. A short token with bit 7
// clear takes a new near offset; whether to branch on that bit or to choose
// the offset without a branch depends on how well the bit predicts: a slice
// whose short tokens nearly all take new offsets, or nearly all reuse the
// recent one, runs faster with the branch.
struct FastShape {
  // Whether the fast loop may run at all: only where the near stream has
  // its two zero bytes behind it (see RunTokensFast).
  bool fast;
  bool branchy;
  // Whether a near distance may reach before the window: only in a half
  // that starts less than 0xFFFF bytes into it. Elsewhere the only invalid
  // near distance is 0.
  bool check_window;
};

// A long token (t below 3): its length comes from the length stream, then
// t = 0 is a literal run of 64 or more, t = 1 a near match of 91 or more,
// t = 2 a far match of 29 or more. Every length is checked and copied
// exactly. Returns false on an invalid stream.
template <bool kDelta>
inline bool LongToken(uint32_t t, KestrelCursor& c, const Half& h, uint8_t*& op, const uint8_t*& lit,
                      const uint8_t*& near, size_t& dist) {
  size_t v;
  if (!ReadLength(c, &v)) return false;
  if (t == 0) {
    const size_t n = v + 64;
    if (n > size_t(c.lit_end - lit) || n > size_t(h.end - op)) return false;
    PutLiteralsExact<kDelta>(op, lit, n, dist);
    op += n;
    lit += n;
    return true;
  }
  const size_t n = v + (t == 1 ? 91 : 29);
  dist = t == 1 ? TakeNear(near, c, h, op) : TakeFar(c, h, op);
  if (dist == 0 || n > size_t(h.end - op)) return false;
  CopyMatch(op, dist, n, size_t(h.dst_end - op));
  op += n;
  return true;
}

// The fast token loop. Runs the tokens of the current half from c.tok while
// the destination, the half and the literal stream have room for the
// fixed-size blocks of any short or medium token; returns with c at the
// first token it did not take (the careful loop goes on from there), or
// false on an invalid stream.
//
// The near stream must be followed by two zero bytes: a new offset of 0
// then stands both for an exhausted stream and for the invalid distance 0,
// so one test covers both, and the cursor never passes the zeros.
//
// Margins: a short token writes an 8-byte literal block at op and a 16-byte
// match block at op + 7 at most, so up to op + 23, and advances op by at
// most 7 + 15 = 22 and lit by at most 7; a medium token writes a 32-byte
// block at op and advances op by at most 28. A literal block needs 8
// readable literal bytes. So while op < fast_stop and lit <= lit_stop no
// token of those kinds needs a bounds check, and from a given op and lit at
// least min((fast_stop - 1 - op) / 28, (lit_stop - lit) / 7) + 1 of them
// may run before either margin is reached. The loop counts such a batch of
// tokens once and then runs it with one test per token; a long token checks
// its own lengths and ends the batch.
template <bool kDelta, bool kBranchy, bool kCheckWindow>
bool RunTokensFast(KestrelCursor& c, const Half& h) {
  uint8_t* op = c.op;
  const uint8_t* tok = c.tok;
  const uint8_t* lit = c.lit;
  const uint8_t* near = c.near;
  size_t dist = c.dist;

  if (h.end - op < 28 || h.dst_end - op < 32 || c.lit_end - lit < 8) return true;
  const uint8_t* const fast_stop = std::min(h.end - 28, h.dst_end - 32) + 1;
  const uint8_t* const lit_stop = c.lit_end - 8;

  bool ok = true;
  while (ok && tok < c.tok_end && op < fast_stop && lit <= lit_stop) {
    const size_t batch =
        std::min({size_t(c.tok_end - tok), size_t(fast_stop - 1 - op) / 28 + 1, size_t(lit_stop - lit) / 7 + 1});
    const uint8_t* const batch_end = tok + batch;
    do {
      const uint32_t t = *tok++;
      if (t >= 0x18) {
        const size_t lits = t & 7;
        const size_t mlen = (t >> 3) & 15;
        PutLiterals8<kDelta>(op, lit, lits, dist);
        op += lits;
        lit += lits;
        // A new offset must be nonzero (which also means the stream is not
        // exhausted) and, near the window's start, stay inside it.
        if constexpr (kBranchy) {
          if (!(t & 0x80)) {
            const size_t g = LoadLE16(near);
            if (kCheckWindow ? g - 1 >= size_t(op - h.window) : g == 0) {
              ok = false;
              break;
            }
            near += 2;
            dist = g;
          }
          PrefetchNextNear<kDelta>(op, near);
          CopyMatch16(op, dist, mlen);
        } else {
          // The recent offset is valid already, so the distance chosen can
          // be tested whatever the choice. Away from the window's start the
          // only invalid distance is 0, tested with the short distances
          // after the cursor has moved: it then stands on or behind the
          // zeros, and the loop stops before it reads there again.
          const size_t g = LoadLE16(near);
          const size_t chosen = t & 0x80 ? dist : g;
          if (kCheckWindow && chosen - 1 >= size_t(op - h.window)) {
            ok = false;
            break;
          }
          dist = chosen;
          near += ((t >> 6) & 2) ^ 2;
          if (dist >= 16) {
            Copy16(op, op - dist);
          } else if (dist != 0) {
            CopyMatch16(op, dist, mlen);
          } else {
            ok = false;
            break;
          }
          PrefetchNextNear<kDelta>(op, near);
        }
        op += mlen;
      } else if (t >= 3) {
        const size_t n = t + 5;
        dist = TakeFar(c, h, op);
        if (dist == 0) {
          ok = false;
          break;
        }
        CopyMatch32(op, dist, n);
        op += n;
      } else {
        // Long tokens check their own lengths; the batch ends.
        ok = LongToken<kDelta>(t, c, h, op, lit, near, dist);
        break;
      }
    } while (tok != batch_end);
  }
  c.op = op;
  c.tok = tok;
  c.lit = lit;
  c.near = near;
  c.dist = dist;
  return ok;
}

// The careful token loop: runs the tokens of the current half from c.tok to
// c.tok_end, checking every length and copying exactly. Returns false on an
// invalid stream.
template <bool kDelta>
bool RunTokensCareful(KestrelCursor& c, const Half& h) {
  uint8_t* op = c.op;
  const uint8_t* tok = c.tok;
  const uint8_t* const tok_end = c.tok_end;
  const uint8_t* lit = c.lit;
  const uint8_t* near = c.near;
  size_t dist = c.dist;

  bool ok = true;
  while (tok < tok_end) {
    const uint32_t t = *tok++;
    if (t >= 0x18) {
      const size_t lits = t & 7;
      const size_t mlen = (t >> 3) & 15;
      if (lits > size_t(c.lit_end - lit) || lits + mlen > size_t(h.end - op)) {
        ok = false;
        break;
      }
      PutLiteralsExact<kDelta>(op, lit, lits, dist);
      op += lits;
      lit += lits;
      if (!(t & 0x80)) {
        dist = TakeNear(near, c, h, op);
        if (dist == 0) {
          ok = false;
          break;
        }
      }
      CopyMatch(op, dist, mlen, size_t(h.dst_end - op));
      op += mlen;
    } else if (t >= 3) {
      const size_t n = t + 5;
      dist = TakeFar(c, h, op);
      if (dist == 0 || n > size_t(h.end - op)) {
        ok = false;
        break;
      }
      CopyMatch(op, dist, n, size_t(h.dst_end - op));
      op += n;
    } else if (!LongToken<kDelta>(t, c, h, op, lit, near, dist)) {
      ok = false;
      break;
    }
  }
  c.op = op;
  c.tok = tok;
  c.lit = lit;
  c.near = near;
  c.dist = dist;
  return ok;
}

template <bool kDelta>
bool RunTokensFastAs(FastShape shape, KestrelCursor& c, const Half& h) {
  if (shape.branchy) {
    return shape.check_window ? RunTokensFast<kDelta, true, true>(c, h) : RunTokensFast<kDelta, true, false>(c, h);
  }
  return shape.check_window ? RunTokensFast<kDelta, false, true>(c, h) : RunTokensFast<kDelta, false, false>(c, h);
}

// Decodes one half: its tokens, then the literals that fill it.
template <bool kDelta>
bool DecodeHalf(FastShape shape, KestrelCursor& c, const Half& h) {
  for (size_t k = 0; k < kFarPrefetchAhead; ++k) __builtin_prefetch(h.start - c.far[k]);
  if (shape.fast && !RunTokensFastAs<kDelta>(shape, c, h)) return false;
  if (!RunTokensCareful<kDelta>(c, h)) return false;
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
TESS_CPU_AVX2 bool DecodeHalfAvx2(bool delta, FastShape shape, KestrelCursor& c, const Half& h) {
  return delta ? DecodeHalf<true>(shape, c, h) : DecodeHalf<false>(shape, c, h);
}
#endif

bool DecodeHalfOnPath(CpuPath path, bool delta, FastShape shape, KestrelCursor& c, const Half& h) {
  // Near the window's start a near distance may reach before it.
  shape.check_window = size_t(h.start - h.window) < 0xFFFF;
#if TESS_CPU_AVX2_PATH
  if (path == CpuPath::kAvx2) return DecodeHalfAvx2(delta, shape, c, h);
#endif
  (void)path;
  return delta ? DecodeHalf<true>(shape, c, h) : DecodeHalf<false>(shape, c, h);
}

// Interleaves the high- and low-byte arrays of the near offsets into n
// 16-bit little-endian values at out.
void CombineNearBytes(const uint8_t* hi, const uint8_t* lo, size_t n, uint8_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi + i));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(l, h));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(l, h));
  }
#endif
  for (; i < n; ++i) StoreLE16(out + 2 * i, uint32_t(hi[i]) << 8 | lo[i]);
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

  // Near offsets: 16-bit little-endian values, either in the payload or as
  // high- and low-byte arrays. The combined values need their room in
  // scratch (a stream whose room runs out fails); they are written below.
  if (src_end - ip < 2) return -1;
  size_t near_count = LoadLE16(ip);
  ip += 2;
  const uint8_t* near_payload = nullptr;
  ByteSpan near_hi, near_lo;
  uint8_t* near_room = nullptr;
  if (near_count == 0xFFFF) {
    if ((used = DecodeSliceArray(ip, src_end, n / 2, false, scratch, &near_hi)) < 0) return -1;
    ip += used;
    if ((used = DecodeSliceArray(ip, src_end, n / 2, false, scratch, &near_lo)) < 0) return -1;
    ip += used;
    if (near_hi.size != near_lo.size) return -1;
    near_count = near_hi.size;
    near_room = scratch.Take(2 * near_count, 2);
    if (near_room == nullptr) return -1;
  } else {
    if (size_t(src_end - ip) < 2 * near_count) return -1;
    near_payload = ip;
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

  // The token loops load the 2 bytes at the near cursor before they know
  // whether the token takes a new offset, so at least 2 readable bytes must
  // follow the stream's end, and the fast loop wants them to be zero. Where
  // the rest of scratch has room, the values go there with two zero bytes
  // behind them. Otherwise they stay where they are: in the payload the
  // far-offset counts (3 bytes) follow them, in scratch the far-offset
  // groups with their padding; only the careful loop runs then.
  FastShape shape{};
  uint8_t* near_copy = scratch.Take(2 * near_count + 2, 2);
  uint8_t* near_values = near_copy != nullptr ? near_copy : near_room;
  if (near_payload != nullptr && near_copy != nullptr) std::memcpy(near_copy, near_payload, 2 * near_count);
  if (near_payload == nullptr) CombineNearBytes(near_hi.data, near_lo.data, near_count, near_values);
  if (near_copy != nullptr) {
    StoreLE16(near_copy + 2 * near_count, 0);
    shape.fast = true;
  }
  const uint8_t* const near = near_values != nullptr ? near_values : near_payload;
  // Branch on bit 7 where it predicts well: when nearly all tokens take a
  // new offset or nearly none do.
  shape.branchy = 8 * near_count >= 7 * toks.size || 8 * near_count <= toks.size;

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
  if (!DecodeHalfOnPath(path, delta, shape, c, first)) return -1;
  if (n > kHalfSize) {
    const Half second{a.window, a.out + kHalfSize, a.out_end, a.dst_end};
    c.op = second.start;
    c.tok_end = toks.end();
    c.far = far[1];
    c.far_end = far[1] + far_count[1];
    if (!DecodeHalfOnPath(path, delta, shape, c, second)) return -1;
  }
  if (c.len != c.len_end) return -1;
  return int32_t(src_end - a.src);
}

}  // namespace tess
