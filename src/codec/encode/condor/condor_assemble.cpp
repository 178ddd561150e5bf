/*
 * Builds a Condor slice payload from a token list, writing each part straight into the output in
 * the order the decoder reads it. CondorAssembleSlice drives the sequence: the first slice's eight
 * source bytes, the offset streams, the split length-code array from BuildCondorLengths, the
 * literals through WriteLiterals, the tokens through WriteTokens and last the bit area.
 * WriteLiterals and WriteTokens encode rival layouts, one at the output and one in a scratch
 * buffer that is copied over it only when it wins. Each part adds an estimated cost, and the slice
 * is rejected when a part fails, the decoder scratch would overflow or the payload is not shorter
 * than the slice.
 */
#include "codec/encode/condor/condor_assemble.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/common/heap_array.h"
#include "codec/common/stream_format.h"
#include "codec/encode/condor/condor_time_models.h"
#include "codec/encode/entropy/array_cost.h"
#include "codec/encode/entropy/array_group.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/byte_histogram.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/falcon/bit_area.h"
#include "codec/encode/falcon/falcon_streams.h"
#include "codec/encode/falcon/falcon_time_models.h"
#include "codec/encode/falcon/offset_streams.h"

namespace tess {

namespace {

// Sizes the per-layout histogram and cursor arrays, since layouts 4 and 5 use all 16 streams.
constexpr int kMaxLiteralStreams = 16;
constexpr int kTokenStreams = 8;
// Written ahead of a token group so the decoder can tell eight token streams from one array.
constexpr uint8_t kEightTokenStreams = 0x83;
// Up to this many literals go out raw in one array.
constexpr uint32_t kFewLiterals = 31;

int StreamCount(int mode) {
  // Indexed by layout number, so mode must be 0..5, and each count must equal what
  // LayoutHistograms returns for that mode: mode 3 gives 4.
  static constexpr int kCounts[6] = {1, 1, 2, 4, 16, 16};
  return kCounts[mode];
}

// The histograms of a layout's streams.
int LayoutHistograms(const CondorLiteralStats& st, int mode, const ByteHistogram** h) {
  // Modes 0..4 map to their own histograms; any other value falls to the by_pos16 set of mode 5.
  switch (mode) {
    case 0: h[0] = &st.delta; return 1;
    case 1: h[0] = &st.raw; return 1;
    case 2:
      h[0] = &st.rest;
      h[1] = &st.first;
      return 2;
    case 3:
      for (int i = 0; i < 4; ++i) h[i] = &st.by_pos4[i];
      return 4;
    case 4:
      for (int i = 0; i < 16; ++i) h[i] = &st.by_nibble[i];
      return 16;
    default:
      for (int i = 0; i < 16; ++i) h[i] = &st.by_pos16[i];
      return 16;
  }
}

// The total becomes the length of that histogram's stream in BuildLiteralStreams.
uint32_t Sum(const ByteHistogram& h) {
  uint32_t s = 0;
  for (uint32_t c : h.count) s += c;
  return s;
}

// The estimated cost of a layout: per stream its estimated bytes and its
// set-up time, then the layout's own time.
float EstimateLayout(const CondorLiteralStats& st, int mode, int32_t literals, float speed_tradeoff) {
  const ByteHistogram* h[kMaxLiteralStreams];
  const int count = LayoutHistograms(st, mode, h);
  float est = 0.0f;
  for (int i = 0; i < count; ++i) {
    // Estimated bits are rounded up to whole bytes, so 100 bits count as 13 bytes.
    est += float((EstimateArrayBits(h[i]->count, 256, Sum(*h[i])) + 7) / 8);
    est += TimeLiteralArray() * speed_tradeoff;
  }
  return est + TimeCondorLiteralMode(mode, literals) * speed_tradeoff;
}

// Lays the literals out in `mode`'s streams inside buf (room for every
// literal): arrays[i] and lengths[i] describe stream i.
void BuildLiteralStreams(const CondorTokenList& list, int mode, uint8_t* buf, const uint8_t** arrays,
                         int32_t* lengths) {
  const ByteHistogram* h[kMaxLiteralStreams];
  const int count = LayoutHistograms(list.stats, mode, h);
  uint8_t* cursor[kMaxLiteralStreams];
  uint8_t* at = buf;
  // Streams sit back to back in buf, each as long as its histogram total, so the stats must count
  // exactly the literals this routing sends to each stream.
  for (int i = 0; i < count; ++i) {
    arrays[i] = cursor[i] = at;
    lengths[i] = int32_t(Sum(*h[i]));
    at += lengths[i];
  }
  const uint8_t* s = list.source;
  auto run = [&](uint32_t from, uint32_t n, uint32_t d) {
    for (uint32_t i = from; i < from + n; ++i) {
      const uint8_t raw = s[i];
      // The delta is against the byte delta_ref back from the literal; modes 0, 2, 3 and 5 use it,
      // modes 1 and 4 the raw byte.
      const uint8_t delta = uint8_t(raw - s[int64_t(i) - int64_t(d)]);
      switch (mode) {
        case 0: *cursor[0]++ = delta; break;
        case 1: *cursor[0]++ = raw; break;
        // Each run's first literal goes to stream 1 and the rest to stream 0, matching h[1] =
        // first and h[0] = rest.
        case 2: *cursor[i == from ? 1 : 0]++ = delta; break;
        case 3: *cursor[i & 3]++ = delta; break;
        // The stream is the high nibble of the preceding source byte: after 0x3A a literal goes to
        // stream 3.
        case 4: *cursor[s[int64_t(i) - 1] >> 4]++ = raw; break;
        default: *cursor[i & 15]++ = delta; break;
      }
    }
  };
  for (const CondorToken& t : list.tokens) run(t.lit_start, t.lit_count, t.delta_ref);
  // Literals after the last token form a trailing run with its own delta reference.
  if (list.trailing_start < list.n) run(list.trailing_start, list.n - list.trailing_start, list.trailing_delta_ref);
}

// The decoder unpacks arrays, distances and lengths into a scratch window
// of min(3 x slice length + 0xD020, 0x6C000) bytes.
bool FitsDecoderScratch(int64_t n, int64_t tokens, int64_t literals, int64_t codes, int64_t offsets) {
  // Worked case: n 65536, 1000 tokens, 20000 literals, 500 codes and 800 offsets give 20000 +
  // 0xC000 = 69152, plus 4800 + 1000 + 20000 + 2500 + 4128 = 101580, within 3n + 0xD020 = 249888
  // unless kDecoderScratchSize is lower.
  int64_t required = std::max(std::max(tokens, literals), std::max(codes, offsets)) + 0xC000;
  required = std::max(required, n);
  required += 6 * offsets + tokens + literals + 5 * codes + 4128;
  const int64_t available = std::min<int64_t>(3 * n + 0xD020, int64_t(kDecoderScratchSize));
  return required <= available;
}

// The defaults, len -1 with kNoResultCost, mean no output, and callers treat that as failure.
struct Piece {
  int32_t len = -1;
  float cost = kNoResultCost;
};

// The literals at op: the cheaper of the best multi-stream layout and the
// better single stream, else stored raw.
Piece WriteLiterals(const CondorTokenList& list, uint8_t* op, uint8_t* dst_end, const CondorAssembleArgs& args,
                    int32_t* mode) {
  const float st = args.speed_tradeoff;
  const uint32_t flags = args.entropy_flags;
  const int32_t literals = int32_t(list.stats.count);
  // Reused for each layout built below, since every layout's streams together hold exactly the
  // literals.
  HeapArray<uint8_t> streams = HeapArray<uint8_t>::Uninitialized(size_t(literals) + 16);
  if (!streams) return {};
  const uint8_t* arrays[kMaxLiteralStreams];
  int32_t lengths[kMaxLiteralStreams];
  Piece out;

  // This early path returns whatever EncodeByteArray gives, without the stored-array check made at
  // the end.
  if (uint32_t(literals) <= kFewLiterals) {
    BuildLiteralStreams(list, 1, streams.data(), arrays, lengths);
    out.len = EncodeByteArray(op, dst_end, arrays[0], literals, flags, st, args.level, &out.cost, nullptr);
    *mode = 1;
    return out;
  }

  // With distances below 8, only raw layouts are chosen: group mode 4 and single mode 1.
  const bool near = args.min_distance < 8;
  float est[6];
  for (int m : {0, 1, 2, 3, 4, 5}) est[m] = EstimateLayout(list.stats, m, literals, st);

  // The multi-stream layout, at dst.
  int group_mode = 4;
  if (!near) {
    // Mode 2 is taken first unconditionally, then 3, 5 and 4 replace it only with a strictly lower
    // estimate, so ties keep the earlier mode.
    for (int m : {2, 3, 5, 4})
      if (m == 2 || est[m] < est[group_mode]) group_mode = m;
  }
  BuildLiteralStreams(list, group_mode, streams.data(), arrays, lengths);
  float group_cost = kNoResultCost;
  const int32_t group_len =
      EncodeArrayGroup(op, dst_end, arrays, lengths, StreamCount(group_mode), flags, st, &group_cost, args.level);
  // A failed group leaves no result, so the single stream below only has to beat kNoResultCost.
  if (group_len >= 0) {
    out = {group_len, group_cost + TimeCondorLiteralMode(group_mode, literals) * st};
    *mode = group_mode;
  } else {
    out = {};
  }

  // One stream, built apart: only a winner may overwrite the group.
  const int single_mode = !near && est[0] <= est[1] ? 0 : 1;
  const float extra = TimeCondorLiteralMode(single_mode, literals) * st;
  BuildLiteralStreams(list, single_mode, streams.data(), arrays, lengths);
  // Room for the literals plus an eighth and 1024 bytes: 8000 literals get 10024 bytes.
  HeapArray<uint8_t> work = HeapArray<uint8_t>::Uninitialized(size_t(literals) + size_t(literals) / 8 + 1024);
  if (!work) return {};
  // The cost passed in leaves out the layout time added back as extra, so both sides of the
  // comparison below carry the same terms.
  float c = out.cost - extra;
  const int32_t r =
      EncodeByteArrayWithHistogram(work.data(), work.data() + work.size(), arrays[0], literals,
                                   single_mode == 0 ? list.stats.delta : list.stats.raw, flags, st, args.level, &c);
  // Besides being cheaper, the single result must fit between op and dst_end before it replaces
  // the group.
  if (r >= 0 && c + extra < out.cost && dst_end - op >= r) {
    std::memcpy(op, work.data(), size_t(r));
    out = {r, c + extra};
    *mode = single_mode;
  }

  // Falls back to a stored array when nothing was encoded, the encoding is not shorter than the
  // literals or it costs at least literals + 3; 500 literals fall back at cost 503 or more.
  if (out.len < 0 || out.len >= literals || out.cost >= float(literals + 3)) {
    BuildLiteralStreams(list, 1, streams.data(), arrays, lengths);
    out = {WriteStoredArray(op, dst_end, arrays[0], literals), float(literals + 3)};
    *mode = 1;
  }
  return out;
}

// The tokens at op: one array whenever it can be written, else eight
// streams by literal position mod 8.
Piece WriteTokens(const CondorTokenList& list, uint8_t* op, uint8_t* dst_end, const CondorAssembleArgs& args,
                  bool* eight_streams) {
  const float st = args.speed_tradeoff;
  const int32_t count = int32_t(list.tokens.size());
  HeapArray<uint8_t> bytes = HeapArray<uint8_t>::Uninitialized(2 * size_t(count) + 16);
  HeapArray<uint8_t> work = HeapArray<uint8_t>::Uninitialized(2 * size_t(count) + 1024);
  if (!bytes || !work) return {};
  uint8_t* single = bytes.data();
  // The first count bytes hold the single array and the eight streams follow them.
  uint8_t* split = single + count;
  int32_t lengths[kTokenStreams] = {};
  // Stream j takes the tokens whose literals start at a position congruent to j mod 8: lit_start
  // 13 goes to stream 5.
  for (const CondorToken& t : list.tokens) lengths[t.lit_start & 7] += 1;
  const uint8_t* arrays[kTokenStreams];
  uint8_t* cursor[kTokenStreams];
  uint8_t* at = split;
  for (int j = 0; j < kTokenStreams; ++j) {
    arrays[j] = cursor[j] = at;
    at += lengths[j];
  }
  // Each token byte goes to the single array and to its stream, so token order is kept within each
  // stream.
  for (int32_t i = 0; i < count; ++i) {
    const CondorToken& t = list.tokens[size_t(i)];
    single[i] = CondorTokenByte(t);
    *cursor[t.lit_start & 7]++ = single[i];
  }

  Piece eight;
  // The eight-stream form is written at op first, behind its marker byte, which adds one to its
  // length and cost.
  if (dst_end - op >= 1) {
    float c = kNoResultCost;
    op[0] = kEightTokenStreams;
    const int32_t g =
        EncodeArrayGroup(op + 1, dst_end, arrays, lengths, kTokenStreams, args.entropy_flags, st, &c, args.level);
    if (g >= 0) eight = {g + 1, (1.0f + c) + TimeEightTokenStreams(count) * st};
  }
  // c starts at the eight-stream cost and comes back as the single array's cost.
  float c = eight.cost;
  const int32_t r = EncodeByteArray(work.data(), work.data() + work.size(), single, count, args.entropy_flags, st,
                                    args.level, &c, nullptr);
  // The single array overwrites the eight-stream bytes whenever it was encoded and fits; otherwise
  // the eight streams are reported, with len still -1 if both failed.
  if (r >= 0 && dst_end - op >= r) {
    std::memcpy(op, work.data(), size_t(r));
    return {r, c};
  }
  *eight_streams = true;
  return eight;
}

}  // namespace

// Run codes are pushed in token order, then match codes in reverse token order, and each long
// value appends to long_lengths in that same order.
void BuildCondorLengths(const CondorTokenList& list, CondorLengths* out) {
  const size_t count = list.tokens.size();
  out->codes.clear();
  out->long_lengths.clear();
  out->codes.reserve(2 * count + 1);
  out->long_lengths.reserve(count + 1);
  for (const CondorToken& t : list.tokens) {
    // Runs of 0..2 literals get no code; a run of 300 gets 255 and long length 42.
    if (t.lit_count < 3) continue;
    if (t.lit_count < 258) {
      out->codes.push_back(uint8_t(t.lit_count - 3));
    } else {
      out->codes.push_back(255);
      out->long_lengths.push_back(t.lit_count - 258);
    }
  }
  // The split point handed to EncodeByteArraySplit, where the match codes begin.
  out->run_codes = int32_t(out->codes.size());
  for (size_t i = count; i-- > 0;) {
    const uint32_t len = list.tokens[i].match_len;
    // Matches shorter than 9 get no code; length 9 codes 0, and length 270 codes 255 with long
    // length 6.
    if (len < 9) continue;
    if (len < 264) {
      out->codes.push_back(uint8_t(len - 9));
    } else {
      out->codes.push_back(255);
      out->long_lengths.push_back(len - 264);
    }
  }
}

int32_t CondorAssembleSlice(const CondorTokenList& list, uint8_t* dst, uint8_t* dst_end, const CondorAssembleArgs& args,
                            int32_t* mode, float* cost, CondorAssembleReport* report) {
  // Mode and cost are preset to failure values below, so every early -1 return leaves them that
  // way.
  const int32_t n = int32_t(list.n);
  const float st = args.speed_tradeoff;
  const uint32_t flags = args.entropy_flags;
  *mode = -1;
  *cost = kNoResultCost;
  const size_t count = list.tokens.size();

  uint8_t* op = dst;
  // The first slice carries its first 8 source bytes verbatim and needs 8 bytes of room for them.
  if (args.first_slice) {
    if (dst_end - op < 8) return -1;
    std::memcpy(op, list.source, 8);
    op += 8;
  }

  // New distances with their plain codes.
  std::vector<uint32_t> distances;
  std::vector<uint8_t> codes;
  distances.reserve(count + 1);
  codes.reserve(count + 1);
  for (const CondorToken& t : list.tokens) {
    // Tokens without a positive offset add no distance, so k counts only the tokens with a new
    // distance.
    if (t.offset <= 0) continue;
    distances.push_back(uint32_t(t.offset));
    // With min_distance 8, each distance gets its plain code; otherwise the codes stay zero and
    // scale comes back from EncodeOffsetStreams.
    codes.push_back(args.min_distance == 8 ? uint8_t(FalconPlainOffsetCode(uint32_t(t.offset))) : 0);
  }
  const int32_t k = int32_t(distances.size());
  float off_cost = kNoResultCost;
  uint32_t scale = 0;
  const OffsetStreamsArgs oargs{flags, st, args.level, args.min_distance, true};
  const int32_t o = EncodeOffsetStreams(op, dst_end, codes.data(), distances.data(), k, oargs, &off_cost, &scale);
  if (o < 0) return -1;
  op += o;

  // Length codes: literal runs from the front, long matches from the back.
  CondorLengths lengths;
  BuildCondorLengths(list, &lengths);
  const std::vector<uint8_t>& length_codes = lengths.codes;
  const std::vector<uint32_t>& long_lengths = lengths.long_lengths;
  const int32_t run_codes = lengths.run_codes;
  const int32_t l = int32_t(length_codes.size());
  const int32_t longs = int32_t(long_lengths.size());
  float len_cost = kNoResultCost;
  const int32_t lc =
      EncodeByteArraySplit(op, dst_end, lengths.codes.data(), l, flags, st, args.level, &len_cost, nullptr, run_codes);
  if (lc < 0) return -1;
  op += lc;
  len_cost = len_cost + TimeFalconLengths(l, longs) * st;

  const int32_t literals = int32_t(list.stats.count);
  // Checked after the offsets and lengths are written but before the literals, using l codes and k
  // offsets as the counts.
  if (!FitsDecoderScratch(n, int64_t(count), literals, l, k)) return -1;

  int32_t lit_mode = 1;
  const Piece lit = WriteLiterals(list, op, dst_end, args, &lit_mode);
  if (lit.len < 0) return -1;
  op += lit.len;

  bool eight = false;
  const Piece tok = WriteTokens(list, op, dst_end, args, &eight);
  if (tok.len < 0) return -1;
  op += tok.len;

  // Receives the distances with their codes and scale, plus the long lengths in the order
  // BuildCondorLengths produced them.
  const int32_t area = WriteBitArea(op, dst_end, codes.data(), distances.data(), k, scale, long_lengths.data(), longs);
  if (area < 0) return -1;
  op += area;
  const int64_t total = op - dst;
  // A payload at least as long as the slice is rejected.
  if (total >= n) return -1;

  // The cost sums the slice decode time, each part's cost, 8 for the initial bytes and the bit
  // area's byte count.
  float c = TimeCondorSlice(n, int32_t(count), l) * st;
  c = c + tok.cost;
  c = c + lit.cost;
  c = c + off_cost;
  c = c + len_cost;
  if (args.first_slice) c = c + 8.0f;
  c = c + float(area);
  *cost = c;
  *mode = lit_mode;
  if (report) *report = {eight, scale};
  return int32_t(total);
}

}  // namespace tess
