// NibbleLZ quantum decoder.
//
// A quantum payload is two initial rANS states followed by the 32-bit words
// their renormalisations consume. Each state is a byte n, then n >> 4
// big-endian bytes u (at most 8); the state is u x 16 + (n & 0xF), the
// current state first. The output is a stream of literals and matches
// chosen by adaptive models (see nibblelz_models.h), up to 8 bytes before
// the quantum's end; those last 8 bytes are the low 32 bits of the final
// current and other states, which nothing else codes.
//
// LZ state st (0 to 11) starts at 5 in every quantum and selects, with the
// position, the is-match and match-type models:
//   is-match 0          literal, match byte one recent distance back
//   type 0              one byte from the first recent distance
//   types 1, 2, 3       new match: length 3-4, 5-12 or 13 and up, with a
//                       distance from the short or long distance models
//   types 4 to 11       recent distance (t - 4) >> 1; even t: length 3-10,
//                       odd t: length 11 and up
//   types 12 to 15      recent distance t - 12, length 2
// Models and the four recent distances persist in the scratch area from one
// quantum to the next; the states, st and the position start afresh.
//
// Margins: every literal and match is checked against limit = out_end - 8
// before it is written, so a match that ends at limit has 8 writable bytes
// behind it that the final states overwrite last. The 8-byte match copy
// spills at most 7 bytes past a match and never leaves the quantum; the
// 16-byte copy, used when at least 15 writable bytes (dst_end) follow the
// match, spills into this quantum's tail or into output not produced yet,
// which is written later. The payload: an iteration of the main loop reads
// at most kIterationPayload bytes, so while that many are left the states
// renormalise without checking for the payload's end.

#include <cstring>
#include <new>

#include "codec/common/mem.h"
#include "codec/common/stream_format.h"
#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decode/lz/nibblelz_models.h"

namespace tess {
namespace {

using nibblelz::LengthModels;
using nibblelz::Models;
using nibblelz::Rans;

// The models start at the scratch area's first 64-byte boundary, so that no
// model straddles two cache lines.
constexpr size_t kModelsAlign = 64;
static_assert(alignof(Models) <= kModelsAlign);
static_assert(sizeof(Models) + kModelsAlign <= kDecoderScratchSize,
              "NibbleLZ models must fit the decoder scratch area");

// The models in the scratch area [scratch, scratch_end), or null when they
// do not fit.
inline Models* ModelsIn(uint8_t* scratch, uint8_t* scratch_end) {
  const size_t pad = (kModelsAlign - reinterpret_cast<uintptr_t>(scratch) % kModelsAlign) % kModelsAlign;
  if (size_t(scratch_end - scratch) < pad + sizeof(Models)) return nullptr;
  return reinterpret_cast<Models*>(scratch + pad);
}

constexpr uint32_t kFarDistance = 0xC000;

// State after a literal, by state.
constexpr uint8_t kStateAfterLiteral[nibblelz::kStates] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
inline uint32_t StateAfterOneByteMatch(uint32_t st) { return st < 7 ? 9 : 11; }
inline uint32_t StateAfterRecentMatch(uint32_t st) { return st < 7 ? 8 : 11; }
inline uint32_t StateAfterNewMatch(uint32_t st) { return st < 7 ? 7 : 10; }

// Reads one initial state; false when its byte count is above 8 or it runs
// past the payload.
bool ReadInitialState(const uint8_t*& ip, const uint8_t* src_end, uint64_t* state) {
  if (ip >= src_end) return false;
  const uint32_t n = *ip++;
  const uint32_t count = n >> 4;
  if (count > 8 || size_t(src_end - ip) < count) return false;
  uint64_t u = 0;
  for (uint32_t i = 0; i < count; ++i) u = (u << 8) | *ip++;
  *state = (u << 4) + (n & 0xF);  // modulo 2^64 for 8-byte counts
  return true;
}

// Branch-free: entries 1 to k take their predecessor's distance.
inline void MoveToFront(uint32_t* recent, uint32_t k) {
  const uint32_t d = recent[k];
  recent[3] = k >= 3 ? recent[2] : recent[3];
  recent[2] = k >= 2 ? recent[1] : recent[2];
  recent[1] = k >= 1 ? recent[0] : recent[1];
  recent[0] = d;
}

// At the start of a quantum, a first recent distance of 0xC000 or more gives
// way to the first one below 0xC000, or to the distance 4 when there is none.
void AdjustRecentDistances(uint32_t* recent) {
  if (recent[0] < kFarDistance) return;
  for (uint32_t k = 1; k < 4; ++k) {
    if (recent[k] < kFarDistance) {
      MoveToFront(recent, k);
      return;
    }
  }
  recent[3] = recent[2];
  recent[2] = recent[1];
  recent[1] = recent[0];
  recent[0] = 4;
}

// The low nibble's model follows from the high nibble without a branch: a
// match byte's high nibble that came true selects by its low nibble.
template <bool kChecked>
[[gnu::always_inline]] inline uint32_t DecodeLiteral(Rans& r, nibblelz::Model16* set, uint32_t match_byte) {
  const uint32_t match_high = match_byte >> 4;
  const uint32_t high = r.Symbol<kChecked>(set[match_high]);
  const uint32_t low_model = high == match_high ? 16 + (match_byte & 0xF) : 32 + high;
  return 16 * high + r.Symbol<kChecked>(set[low_model]);
}

// Symbols below 12 are the value. Above, an exponent e (15 and up through a
// second model) selects n = (e - 1) >> 1 raw bits over a base, and the value
// keeps the symbol's low two bits: s + 4 x (raw + base).
template <bool kChecked>
[[gnu::always_inline]] inline uint32_t DecodeLength(Rans& r, LengthModels& m, size_t pos) {
  const uint32_t s = r.Symbol<kChecked>(m[pos & 3]);
  if (s < 12) return s;
  uint32_t e = r.Symbol<kChecked>(m[4]);
  if (e == 15) e += r.Symbol<kChecked>(m[5]);
  uint32_t n = 0, base = 0;
  if (e >= 1) {
    n = (e - 1) >> 1;
    base = ((2 + ((e - 1) & 1)) << n) - 1;
  }
  return s + 4 * (r.RawBits<kChecked>(n) + base);
}

// High part of a distance from its symbol a: 0 for a = 0; 1 or 2 for a = 1;
// else the top three bits 1xy of a number of a + 1 bits, its remaining a - 2
// bits raw, minus one.
template <bool kChecked, uint32_t kSecondStride>
[[gnu::always_inline]] inline uint64_t DecodeHighPart(Rans& r, uint32_t a, uint16_t* first_bit, uint16_t* second_bit) {
  if (a == 0) return 0;
  const uint32_t b1 = r.Bit<kChecked, 14, 6>(first_bit[a - 1]);
  if (a == 1) return b1 + 1;
  const uint32_t b2 = r.Bit<kChecked, 14, 6>(second_bit[kSecondStride * b1 + a - 1]);
  uint64_t v = 4 + 2 * b1 + b2;
  if (a >= 3) v = (v << (a - 2)) + r.RawBits<kChecked>(a - 2);
  return v - 1;
}

template <bool kChecked>
[[gnu::always_inline]] inline uint64_t DecodeLowPart(Rans& r, Models& m, uint64_t high) {
  nibblelz::LowPartModels& low = m.low_part[high != 0];
  const uint32_t bit = r.Bit<kChecked, 14, 6>(low.bit);
  const uint32_t s = r.Symbol<kChecked>(low.sym[bit]);
  return 32 * high + 2 * s + bit + 1;
}

template <bool kChecked>
[[gnu::always_inline]] inline uint64_t DecodeShortDistance(Rans& r, Models& m, uint32_t l) {
  nibblelz::ShortDistanceModels& d = m.short_distance[l];
  const uint32_t a = r.Symbol<kChecked>(d.high);
  return DecodeLowPart<kChecked>(r, m, DecodeHighPart<kChecked, 16>(r, a, d.first_bit, d.second_bit));
}

template <bool kChecked>
[[gnu::always_inline]] inline uint64_t DecodeLongDistance(Rans& r, Models& m) {
  nibblelz::LongDistanceModels& d = m.long_distance;
  uint32_t a = r.Symbol<kChecked>(d.high[0]);
  if (a == 15) a += r.Symbol<kChecked>(d.high[1]);
  return DecodeLowPart<kChecked>(r, m, DecodeHighPart<kChecked, 31>(r, a, d.first_bit, d.second_bit));
}

// Forward copy of len bytes from dist back, byte by byte in effect. Callers
// guarantee 7 writable bytes behind op + len, and 15 when `wide` is set.
inline void CopyMatch(uint8_t* op, size_t dist, size_t len, bool wide) {
  const uint8_t* from = op - dist;
  uint8_t* const end = op + len;
  if (dist >= 16 && wide) {
    do {
      Copy16(op, from);
      op += 16;
      from += 16;
    } while (op < end);
  } else if (dist >= 8) {
    do {
      Copy8(op, from);
      op += 8;
      from += 8;
    } while (op < end);
  } else {
    for (size_t i = 0; i < len; ++i) op[i] = from[i];
  }
}

// Payload bytes one loop iteration can take at most: the longest decision,
// a long new match, is the is-match bit, the type, four operations of its
// length, seven of its distance (two high-part symbols, two bits, raw bits,
// the low part's bit and symbol): thirteen 32-bit words.
constexpr ptrdiff_t kIterationPayload = 52;

// What the main loop carries from one decision to the next.
struct LoopState {
  uint8_t* op;
  uint32_t st;
  uint32_t recent[4];
};

// One literal or match. False when a match reaches before the window or
// past limit.
template <bool kChecked>
[[gnu::always_inline]] inline bool Iteration(Rans& r, Models& m, uint8_t* window, uint8_t* limit, uint8_t* dst_end,
                                             LoopState& ls) {
  uint8_t* const op = ls.op;
  uint32_t* const recent = ls.recent;
  const uint32_t st = ls.st;
  const size_t pos = size_t(op - window);
  const uint32_t ctx = uint32_t(pos & 7) + 8 * st;
  if (r.Bit<kChecked, 13, 5>(m.is_match[ctx]) == 0) {
    *op = uint8_t(DecodeLiteral<kChecked>(r, m.literal[pos & 3], op[-ptrdiff_t(recent[0])]));
    ls.op = op + 1;
    ls.st = kStateAfterLiteral[st];
    return true;
  }
  const uint32_t t = r.Symbol<kChecked>(m.match_type[ctx]);
  size_t len;
  if (t == 0) {
    *op = op[-ptrdiff_t(recent[0])];
    ls.op = op + 1;
    ls.st = StateAfterOneByteMatch(st);
    return true;
  }
  if (t >= 4) {
    const uint32_t k = t >= 12 ? t - 12 : (t - 4) >> 1;
    MoveToFront(recent, k);
    if (t >= 12)
      len = 2;
    else if (t & 1)
      len = size_t(DecodeLength<kChecked>(r, m.long_recent_length, pos)) + 11;
    else
      len = size_t(r.Symbol<kChecked>(m.short_recent_length[k][pos & 3])) + 3;
    ls.st = StateAfterRecentMatch(st);
  } else {
    uint64_t dist;
    if (t == 1) {
      const uint32_t l = r.Bit<kChecked, 14, 4>(m.length_select[4 * st + (pos & 3)]);
      len = 3 + l;
      dist = DecodeShortDistance<kChecked>(r, m, l);
    } else {
      len = t == 2 ? size_t(r.Symbol<kChecked>(m.medium_length)) + 5
                   : size_t(DecodeLength<kChecked>(r, m.long_length, pos)) + 13;
      dist = DecodeLongDistance<kChecked>(r, m);
    }
    if (dist > pos) return false;
    recent[3] = recent[2];
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = uint32_t(dist);
    ls.st = StateAfterNewMatch(st);
  }
  if (recent[0] > pos || len > size_t(limit - op)) return false;
  CopyMatch(op, recent[0], len, size_t(dst_end - (op + len)) >= 15);
  ls.op = op + len;
  return true;
}

// The decisions near the payload's end, every read checked; false on a
// failure. Out of line: the main loop stays small.
[[gnu::noinline]] bool DecodeToLimitChecked(Rans& r, Models& m, uint8_t* window, uint8_t* limit, uint8_t* dst_end,
                                            LoopState& ls) {
  while (ls.op < limit) {
    if (r.overrun || !Iteration<true>(r, m, window, limit, dst_end, ls)) return false;
  }
  return !r.overrun;
}

}  // namespace

void NibbleLzResetModels(uint8_t* scratch, uint8_t* scratch_end) {
  Models* place = ModelsIn(scratch, scratch_end);
  if (!place) return;
  Models& m = *new (place) Models;
  for (auto& set : m.literal)
    for (auto& model : set) nibblelz::ResetModel(model);
  for (auto& model : m.match_type) nibblelz::ResetModel(model);
  for (auto& model : m.long_recent_length) nibblelz::ResetModel(model);
  for (auto& model : m.long_length) nibblelz::ResetModel(model);
  for (auto& row : m.short_recent_length)
    for (auto& model : row) nibblelz::ResetModel(model);
  nibblelz::ResetModel(m.medium_length);
  for (auto& d : m.short_distance) {
    nibblelz::ResetModel(d.high);
    for (auto& p : d.first_bit) p = 8192;
    for (auto& p : d.second_bit) p = 8192;
  }
  for (auto& model : m.long_distance.high) nibblelz::ResetModel(model);
  for (auto& p : m.long_distance.first_bit) p = 8192;
  for (auto& p : m.long_distance.second_bit) p = 8192;
  for (auto& low : m.low_part) {
    for (auto& model : low.sym) nibblelz::ResetModel(model);
    low.bit = 8192;
  }
  for (auto& p : m.is_match) p = 4096;
  for (auto& p : m.length_select) p = 8192;
  for (auto& d : m.recent) d = 1;
}

int32_t NibbleLzDecodeQuantum(const LzDecodeArgs& args) {
  Models* place = ModelsIn(args.scratch, args.scratch_end);
  if (!place) return -1;
  Models& m = *std::launder(place);
  uint8_t* const window = args.window;
  if (args.out_end - args.out < 8) return -1;
  uint8_t* const limit = args.out_end - 8;

  LoopState ls{args.out, 5, {}};
  std::memcpy(ls.recent, m.recent, sizeof(ls.recent));
  AdjustRecentDistances(ls.recent);

  Rans r{0, 0, args.src, args.src_end, false};
  if (!ReadInitialState(r.ip, r.src_end, &r.cur) || !ReadInitialState(r.ip, r.src_end, &r.other)) return -1;

  if (ls.op == window) {
    // The first byte of the output: a raw bit 1 makes it 0, a 0 codes it as
    // a literal against a match byte of 0.
    if (ls.op == limit) return -1;
    *ls.op = r.RawBits<true>(1) ? 0 : uint8_t(DecodeLiteral<true>(r, m.literal[0], 0));
    ++ls.op;
  }
  // Distances in the models were checked against the position when they
  // were decoded, so this holds for any scratch this decoder has written;
  // checked once so that literals can read one recent distance back freely.
  for (uint32_t d : ls.recent)
    if (d > size_t(ls.op - window)) return -1;

  uint8_t* const dst_end = args.dst_end;
  {
    // The main loop on copies whose addresses never leave it, so that the
    // states and cursors can stay in registers.
    Rans fast = r;
    LoopState fast_ls = ls;
    while (fast_ls.op < limit && fast.src_end - fast.ip >= kIterationPayload) {
      if (!Iteration<false>(fast, m, window, limit, dst_end, fast_ls)) return -1;
    }
    r = fast;
    ls = fast_ls;
  }
  if (ls.op < limit && !DecodeToLimitChecked(r, m, window, limit, dst_end, ls)) return -1;

  StoreLE32(limit, uint32_t(r.cur));
  StoreLE32(limit + 4, uint32_t(r.other));
  std::memcpy(m.recent, ls.recent, sizeof(ls.recent));
  return int32_t(r.ip - args.src);
}

}  // namespace tess
