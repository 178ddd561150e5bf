/*
 * Serializes one slice's parse streams into the payload layout described in the header, and prices
 * the result for the caller. Each stream is written at op in a fixed order: literals (delta-coded,
 * entropy-coded or stored), tokens, the first-half token count, near offsets (whole or split into
 * high and low byte arrays), far-offset counts, far offsets and lengths. Every write checks its
 * room against dst_end first. Any failure, or a payload not smaller than the slice, returns n with
 * *cost still at kNoResultCost. The near-offset split reuses the literal buffer, so the literals
 * must already be written by then.
 */
#include "codec/encode/kestrel/kestrel_assemble.h"

#include <algorithm>
#include <cstring>

#include "codec/common/heap_array.h"
#include "codec/common/mem.h"
#include "codec/common/stream_format.h"
#include "codec/encode/entropy/array_cost.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/byte_histogram.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/kestrel/kestrel_time_models.h"

namespace tess {

namespace {
// Copies sizeof(h.count) bytes, the histogram's counts, into one of the 256-count stats arrays.
void CopyCounts(const ByteHistogram& h, uint32_t* out) { std::memcpy(out, h.count, sizeof(h.count)); }
}  // namespace

int32_t AssembleKestrelSlice(float* cost, int32_t* mode, KestrelSliceStats* stats, uint8_t* dst, uint8_t* dst_end,
                             const lzcoder& lz, ScratchSlots* slots, KestrelStreams& s, int64_t start_pos) {
  (void)slots;
  const int32_t n = int32_t(s.n);
  const bool raw = lz.codec_id == kCodecKestrelRaw;
  const int32_t tokens = int32_t(s.token_count());
  const int32_t literals = int32_t(s.literal_count());
  // Delta literals are counted from how far their cursor advanced; with no delta buffer there are
  // none.
  const int32_t delta_count = s.delta_literals ? int32_t(s.delta_cursor - s.delta_literals) : 0;
  const float st = lz.speed_tradeoff;
  *cost = kNoResultCost;
  // Zeroing up front means that arrays never written report zero counts: stored literals, token
  // arrays of 32 or fewer, and unsplit near offsets.
  if (stats) std::memset(stats, 0, sizeof(*stats));

  // Nothing was parsed, so returning n gives up on the slice.
  if (tokens == 0 && !s.delta_literals) return n;

  uint8_t* const payload = dst;
  uint8_t* op = dst;
  int32_t initial = 0;
  // The first slice of a stream begins with 8 source bytes copied verbatim; initial adds them to
  // the final cost.
  if (start_pos == 0) {
    if (dst_end - op < 8) return n;
    std::memcpy(op, s.source, 8);
    op += 8;
    initial = 8;
  }

  // Literals.
  float lit_cost = kNoResultCost;
  // The stored form's price is the literals plus a 3-byte length, so 100 literals price at 103.
  const float raw_lit = float(literals + 3);
  int32_t lit_mode = 1;
  if (literals == 0 && delta_count > 0) {
    // Only delta literals: a slice encoded as literals alone.
    lit_mode = 0;
    ByteHistogram h;
    CountBytes(s.delta_literals, size_t(delta_count), &h);
    int32_t d = EncodeByteArrayWithHistogram(op, dst_end, s.delta_literals, delta_count, h, lz.entropy_flags, st,
                                             lz.level, &lit_cost);
    // The encoded delta array may be at most delta_count bytes long, or the slice gives up.
    if (d < 0 || d > delta_count) return n;
    if (stats) CopyCounts(h, stats->literals);
    op += d;
  } else if (!raw && literals >= 32) {
    ByteHistogram h;
    CountBytes(s.literals, size_t(literals), &h);
    int32_t best = -1;
    ByteHistogram hd{};
    if (s.delta_literals) {
      CountBytes(s.delta_literals, size_t(literals), &hd);
      // extra is the delta form's decode time scaled by the speed tradeoff. The delta form is
      // tried when the plain array's estimated bytes (bits times 0.125) exceed the delta estimate
      // plus extra, and always at level 6 and above.
      const float extra = TimeDeltaLiterals(literals) * st;
      if (lz.level >= 6 || float(EstimateArrayBits(h.count, 256, uint32_t(literals))) * 0.125f >
                               float(EstimateArrayBits(hd.count, 256, uint32_t(literals))) * 0.125f + extra) {
        lit_mode = 0;
        best = EncodeByteArrayWithHistogram(op, dst_end, s.delta_literals, literals, hd, lz.entropy_flags, st, lz.level,
                                            &lit_cost);
        lit_cost += extra;
        // The delta result is dropped when encoding failed, when it did not shrink below literals
        // bytes, or when it cost more than the stored form.
        if (best < 0 || best >= literals || lit_cost > raw_lit) {
          lit_cost = kNoResultCost;
          best = -1;
        }
      }
    }
    // Plain literals are encoded when no delta result is kept. At level 6 and up they are encoded
    // as well, and a successful plain encoding then replaces the kept delta array.
    if (best < 0 || lz.level >= 6) {
      // A kept delta array must survive a losing attempt: try elsewhere then.
      HeapArray<uint8_t> work;
      uint8_t* at = op;
      uint8_t* at_end = dst_end;
      if (best >= 0) {
        // A work buffer of literals + 64 bytes holds the plain attempt, so the delta array already
        // at op stays intact.
        work = HeapArray<uint8_t>(size_t(literals) + 64);
        if (!work) return n;
        at = work.data();
        at_end = work.data() + work.size();
      }
      int32_t d =
          EncodeByteArrayWithHistogram(at, at_end, s.literals, literals, h, lz.entropy_flags, st, lz.level, &lit_cost);
      if (d > 0) {
        // A result only needs copying to op when it was encoded into the work buffer.
        if (at != op) std::memcpy(op, at, size_t(d));
        best = d;
        lit_mode = 1;
      } else if (best < 0) {
        return n;
      }
    }
    // The stats record the histogram of whichever array was finally kept.
    if (stats) CopyCounts(lit_mode == 0 ? hd : h, stats->literals);
    op += best;
  } else {
    lit_mode = 1;
    lit_cost = raw_lit;
    if (raw) {
      // The literals are already in place behind their 3-byte length.
      if (dst_end - op < literals + 3) return n;
      StoreBE24(op, uint32_t(literals));
    } else if (WriteStoredArray(op, dst_end, s.literals, literals) < 0) {
      return n;
    }
    // Both stored paths take the 3-byte length plus the literals.
    op += literals + 3;
  }

  // Tokens.
  float tok_cost;
  int32_t t;
  if (!raw) {
    tok_cost = kNoResultCost;
    ByteHistogram ht;
    // The token histogram is only asked for when stats are wanted.
    t = EncodeByteArray(op, dst_end, s.tokens, tokens, lz.entropy_flags, st, lz.level, &tok_cost,
                        stats ? &ht : nullptr);
    // Arrays of 32 bytes or less are stored without a histogram.
    if (stats && t >= 0 && tokens > 32) CopyCounts(ht, stats->tokens);
  } else {
    // Stored tokens are priced like stored literals, at their count plus 3.
    tok_cost = float(tokens + 3);
    t = WriteStoredArray(op, dst_end, s.tokens, tokens);
  }
  if (t < 0) return n;
  op += t;
  // From tokens_end onward, the bytes written are priced as plain bytes in the final cost, apart
  // from the near payload.
  uint8_t* const tokens_end = op;

  // More than 16 bytes must remain past the tokens before the fixed-size fields are written.
  if (dst_end - op <= 16) return n;
  // Slices over 64 KiB are parsed in two halves, and the first half's token count is written here.
  if (n > 0x10000) {
    StoreLE16(op, s.first_half_tokens);
    op += 2;
  }

  // Near offsets: raw 16-bit values, or their high and low bytes as two
  // arrays when that is cheaper.
  const int32_t c = int32_t(s.near_count());
  // The default is the raw form, 2 bytes per near offset at a cost of 2 each.
  float near_cost = float(2 * c);
  int32_t near_payload = 2 * c;
  bool split = false;
  if (!raw && c >= 32) {
    uint8_t* hi = s.literals;  // no longer needed
    uint8_t* lo = s.literals + c;
    for (int32_t i = 0; i < c; ++i) {
      uint32_t v = LoadLE16(s.near_offsets + 2 * i);
      hi[i] = uint8_t(v >> 8);
      lo[i] = uint8_t(v);
    }
    // The work buffer holds two regions of c + 64 bytes each: the high bytes' output first, then
    // the low bytes'.
    HeapArray<uint8_t> work(2 * (size_t(c) + 64));
    if (!work) return n;
    uint8_t* hi_out = work.data();
    uint8_t* hi_end = work.data() + c + 64;
    uint8_t* lo_out = hi_end;
    uint8_t* lo_end = work.data() + work.size();
    float hi_cost = kNoResultCost, lo_cost = kNoResultCost;
    int32_t a = EncodeByteArray(hi_out, hi_end, hi, c, lz.entropy_flags, st, lz.level, &hi_cost, nullptr);
    // The low array is not encoded once the high one has failed.
    int32_t b = a < 0 ? -1 : EncodeByteArray(lo_out, lo_end, lo, c, lz.entropy_flags, st, lz.level, &lo_cost, nullptr);
    // The split cost is both coders' costs plus the split's decode time, and it must beat the raw
    // 2*c. For example, 100 offsets need a split cost under 200.
    float split_cost = (lo_cost + hi_cost) + TimeOffsetSplit(c) * st;
    if (a >= 0 && b >= 0 && split_cost < float(2 * c)) {
      if (dst_end - op <= 2 + a + b) return n;
      StoreLE16(op, 0xFFFF);
      std::memcpy(op + 2, hi_out, size_t(a));
      std::memcpy(op + 2 + a, lo_out, size_t(b));
      op += 2 + a + b;
      near_cost = split_cost;
      near_payload = a + b;
      split = true;
      if (stats) {
        for (int32_t i = 0; i < c; ++i) {
          stats->near_high[hi[i]] += 1;
          stats->near_low[lo[i]] += 1;
        }
      }
    }
  }
  if (!split) {
    // The stored form is a 16-bit count followed by the c 16-bit values exactly as the parse wrote
    // them.
    if (dst_end - op <= 2 + 2 * c) return n;
    StoreLE16(op, uint32_t(c));
    std::memcpy(op + 2, s.near_offsets, size_t(2 * c));
    op += 2 + 2 * c;
  }

  // The decoder must be able to hold every stream in its scratch.
  const int32_t f1 = int32_t(s.far_counts[0]), f2 = int32_t(s.far_counts[1]);
  const int32_t far = f1 + f2;
  // The slice gives up when the literals, the tokens, 4 bytes per near and far offset and a fixed
  // 53316 together exceed the decoder's scratch limit for n bytes.
  if (literals + tokens + 4 * (c + far) + 53316 > KestrelScratchLimit(n)) return n;

  // There must be room for the 3-byte field and up to two 16-bit escapes.
  if (dst_end - op <= 7) return n;
  // Each count is clamped to 4095 in its 12-bit half. A count of 4095 or more is then followed by
  // its full 16-bit value, so f1 = 5000 writes 4095 and then 5000.
  StoreLE24(op, (uint32_t(std::min(f1, 4095)) << 12) + uint32_t(std::min(f2, 4095)));
  op += 3;
  if (f1 >= 4095) {
    StoreLE16(op, uint32_t(f1));
    op += 2;
  }
  if (f2 >= 4095) {
    StoreLE16(op, uint32_t(f2));
    op += 2;
  }

  // Far offsets and lengths are copied as the parse wrote them; their sizes come from how far
  // their cursors advanced.
  const int64_t far_bytes = s.far_cursor - s.far_offsets;
  if (dst_end - op <= far_bytes) return n;
  std::memcpy(op, s.far_offsets, size_t(far_bytes));
  op += far_bytes;
  const int64_t length_bytes = s.length_cursor - s.lengths;
  if (dst_end - op <= length_bytes) return n;
  std::memcpy(op, s.lengths, size_t(length_bytes));
  op += length_bytes;

  const int64_t payload_len = op - payload;
  // A payload that is not smaller than the slice gives up.
  if (payload_len >= n) return n;

  const float time = raw ? TimeKestrelRawTokens(n, tokens, int32_t(s.long_token_count), literals)
                         : TimeKestrelTokens(n, tokens, int32_t(s.long_token_count));
  // other counts the bytes after the tokens that no coder priced: the first-half count, the near
  // count or marker field, the far counts, the far offsets and the lengths. near_payload is
  // excluded because near_cost prices it.
  const float other = float((op - tokens_end) - near_payload);
  *cost = TimeFarOffsets(far) * st + (((((tok_cost + lit_cost) + time * st) + other) + near_cost) + float(initial));
  *mode = lit_mode;
  return int32_t(payload_len);
}

}  // namespace tess
