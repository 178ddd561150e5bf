/*
 * Builds a Falcon slice payload from the parse's streams. It writes the optional 8 initial bytes,
 * then the literal, token, offset and length-code arrays and the bit area, each in turn at op. If
 * something does not fit, an encoder fails, the decoder's scratch window is too small, or the
 * payload is not shorter than the slice, the function returns n with *cost left at kNoResultCost,
 * and the slice is stored. Otherwise the parts' costs and decode-time estimates are summed into
 * *cost in a fixed order. When stats is given, it receives the histograms of the coded arrays.
 */
#include "codec/encode/falcon/falcon_assemble.h"

#include <algorithm>
#include <cstring>

#include "codec/common/heap_array.h"
#include "codec/common/stream_format.h"
#include "codec/encode/entropy/array_cost.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/byte_histogram.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/falcon/bit_area.h"
#include "codec/encode/falcon/falcon_time_models.h"
#include "codec/encode/falcon/offset_streams.h"

namespace tess {

namespace {

// Adds to counts without clearing them; the stats record is zeroed at entry.
void Count(const uint8_t* p, uint32_t n, uint32_t* counts) {
  for (uint32_t i = 0; i < n; ++i) counts[p[i]] += 1;
}

// The decoder unpacks the arrays, the offsets and the lengths into a scratch
// window of min(3 x slice length + 0xD020, 0x6C000) bytes; a slice that
// would not fit there must not be written.
bool FitsDecoderScratch(int64_t n, int64_t literals, int64_t tokens, int64_t offsets, int64_t length_codes) {
  // The need is the largest of three layouts of the unpacked arrays, plus 0xD000. The room for n =
  // 0x10000 is 3 x 0x10000 + 0xD020 = 0x3D020 bytes, unless kDecoderScratchSize is smaller.
  const int64_t required =
      std::max({literals + std::max(length_codes, offsets) + tokens + 6 * offsets + 5 * length_codes + 16, 2 * literals,
                literals + 2 * tokens}) +
      0xD000;
  const int64_t available = std::min<int64_t>(3 * n + 0xD020, int64_t(kDecoderScratchSize));
  return required <= available;
}

}  // namespace

int32_t FalconAssembleSlice(FalconStreams& s, uint8_t* dst, uint8_t* dst_end, const FalconAssembleArgs& args,
                            FalconStats* stats, int32_t* mode, float* cost) {
  const int32_t n = int32_t(s.n);
  const float st = args.speed_tradeoff;
  const uint32_t flags = args.entropy_flags;
  const int32_t level = args.level;
  *cost = kNoResultCost;
  // Zeroed first so that the Count calls below can accumulate and histograms left unfilled read as
  // zero.
  if (stats) std::memset(stats, 0, sizeof(*stats));

  uint8_t* op = dst;
  if (args.first_slice) {
    // Returning n with *cost at kNoResultCost tells the caller to store the slice.
    if (dst_end - op < 8) return n;
    std::memcpy(op, s.source, 8);
    op += 8;
  }

  // Literals: stored when short, else delta or raw, whichever is cheaper.
  const int32_t literals = int32_t(s.literal_count());
  float lit_cost;
  int32_t lit_mode = 1;
  // Fewer than 32 literals, or a level below -3, stores the literals as they are, priced at their
  // count plus 3 bytes.
  if (literals < 32 || level < -3) {
    const int32_t len = WriteStoredArray(op, dst_end, s.literals, literals);
    if (len < 0) return n;
    lit_cost = float(literals + 3);
    op += len;
  } else {
    ByteHistogram raw;
    CountBytes(s.literals, size_t(literals), &raw);
    if (stats) std::memcpy(stats->raw_literals, raw.count, sizeof(raw.count));
    int32_t len = -1;
    bool final = false;
    lit_cost = kNoResultCost;
    if (s.delta_literals) {
      ByteHistogram delta;
      CountBytes(s.delta_literals, size_t(literals), &delta);
      if (stats) std::memcpy(stats->delta_literals, delta.count, sizeof(delta.count));
      const float extra = TimeFalconDeltaLiterals(literals) * st;
      // Below level 6 the delta form is not tried when the raw histogram's estimated bytes do not
      // exceed the delta histogram's plus the delta decode time priced by speed_tradeoff.
      const bool skip = level < 6 && float(EstimateArrayBits(raw.count, 256, uint32_t(literals)) / 8) <=
                                         float(EstimateArrayBits(delta.count, 256, uint32_t(literals)) / 8) + extra;
      if (!skip) {
        float c = kNoResultCost;
        const int32_t d =
            EncodeByteArrayWithHistogram(op, dst_end, s.delta_literals, literals, delta, flags, st, level, &c);
        // Delta is kept only when it yields a nonempty array shorter than the literals whose cost,
        // with the extra time, is no more than literals + 3. Below level 6 it is then final and
        // raw is not tried.
        if (d > 0 && d < literals && c + extra <= float(literals + 3)) {
          len = d;
          lit_cost = c + extra;
          lit_mode = 0;
          final = level < 6;
        }
      }
    }
    if (!final) {
      // A kept delta array must survive a losing raw attempt: try elsewhere.
      HeapArray<uint8_t> work;
      uint8_t* at = op;
      uint8_t* at_end = dst_end;
      if (len > 0) {
        // The raw attempt goes to a heap buffer of literals + 64 bytes, so that the kept delta
        // array at op is not overwritten; a positive raw result is copied over it.
        work = HeapArray<uint8_t>::Uninitialized(size_t(literals) + 64);
        if (!work) return n;
        at = work.data();
        at_end = work.data() + work.size();
      }
      float c = lit_cost;
      const int32_t r = EncodeByteArrayWithHistogram(at, at_end, s.literals, literals, raw, flags, st, level, &c);
      // Any positive raw result replaces the kept delta array and sets mode 1.
      if (r > 0) {
        if (at != op) std::memcpy(op, at, size_t(r));
        len = r;
        lit_cost = c;
        lit_mode = 1;
      }
    }
    // Neither form was written, so the slice is stored.
    if (len <= 0) return n;
    op += len;
  }

  // Tokens.
  const int32_t tokens = int32_t(s.token_count());
  float tok_cost = kNoResultCost;
  const int32_t t = EncodeByteArray(op, dst_end, s.tokens, tokens, flags, st, level, &tok_cost, nullptr);
  if (t < 0) return n;
  op += t;

  // Offsets.
  const int32_t k = int32_t(s.offset_count);
  float off_cost = kNoResultCost;
  uint32_t scale = 0;
  const OffsetStreamsArgs oargs{flags, st, level, 8, args.allow_scaled};
  const int32_t o = EncodeOffsetStreams(op, dst_end, s.offset_codes, s.offsets, k, oargs, &off_cost, &scale);
  if (o < 0) return n;
  op += o;

  // Length codes.
  const int32_t l = int32_t(s.length_code_count());
  float len_cost = kNoResultCost;
  const int32_t lc = EncodeByteArray(op, dst_end, s.length_codes, l, flags, st, level, &len_cost, nullptr);
  if (lc < 0) return n;
  op += lc;

  // Checked before the bit area is written: a slice whose unpacked arrays would overflow the
  // decoder's scratch window is stored.
  if (!FitsDecoderScratch(n, literals, tokens, k, l)) return n;

  const int32_t area =
      WriteBitArea(op, dst_end, s.offset_codes, s.offsets, k, scale, s.long_lengths, int32_t(s.long_count));
  if (area < 0) return n;
  op += area;
  const int64_t total = op - dst;
  // A payload that is not shorter than the slice is dropped, and the slice is stored.
  if (total >= n) return n;

  if (stats) {
    Count(s.tokens, uint32_t(tokens), stats->tokens);
    Count(s.length_codes, uint32_t(l), stats->length_codes);
    Count(s.offset_codes, uint32_t(k), stats->offset_codes);
    stats->offset_scale = scale;
    // The offsets' low parts are counted only for scales above 1.
    if (scale > 1)
      for (int32_t i = 0; i < k; ++i) stats->low_parts[s.offsets[i] % scale] += 1;
  }

  // Single-precision sums in this exact order; a different order may round differently and change
  // which form wins.
  float c = lit_cost + tok_cost;
  c = c + off_cost;
  c = c + len_cost;
  c = c + TimeFalconSlice(n, tokens, l) * st;
  c = c + float(area);
  if (args.first_slice) c = c + 8.0f;
  c = c + TimeFalconLengths(l, int32_t(s.long_count)) * st;
  *cost = c;
  *mode = lit_mode;
  return int32_t(total);
}

}  // namespace tess
