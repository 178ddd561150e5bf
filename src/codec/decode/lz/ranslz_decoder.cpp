// RansLZ quantum decoder.
//
// Payload header (little-endian words): d (32 bits, at least 0x10000) with
// k = d & 0xF and e = d >> 4, extended by a 16-bit word while below 2^16;
// the current state is e >> k (extended by a word while below 2^16); e then
// takes one more word, and the other state is 2^(k+16) plus e's low k + 16
// bits. The renormalisation words follow.
//
// Commands come from four models of 300 symbols chosen by pos mod 4:
//   0-255      literal: symbol + the byte one last distance back (mod 256)
//   256-287    match of length symbol - 254 (2 to 33)
//   288-299    match of length 2^n + n raw bits + 32, n = symbol - 287
// A match then takes a distance symbol from one of four models of 40:
//   0-7        the recent distance at that order position, which moves to
//              the front of the order list
//   8-39       a new distance: b from the 21-symbol model, b & 15 raw bits u,
//              for b >= 16 a direct 16-bit word below them; distance =
//              32 u + symbol + 32 x 2^b - 39. It replaces the slot at order
//              position 6, whose distance moves to the slot at position 7;
//              the order itself stays.
// The quantum's last 4 bytes are the low 16 bits of the final current and
// other states.
//
// Margins: literals and matches are checked against limit = out_end - 4
// before they are written, so the 4 bytes behind any match belong to the
// quantum and are overwritten last; match copies spill at most 3 bytes,
// or up to 15 when at least 15 writable bytes (dst_end) follow the match:
// those belong to this quantum's tail or to output not produced yet, which
// is written later. The payload: an iteration of the main loop reads at
// most kIterationPayload bytes, so while that many are left the states
// renormalise without checking for the payload's end.

#include <cstring>
#include <new>

#include "codec/common/mem.h"
#include "codec/common/stream_format.h"
#include "codec/decode/lz/lz_decode_args.h"
#include "codec/decode/lz/ranslz_models.h"

namespace tess {
namespace {

using ranslz::Models;
using ranslz::Rans;

static_assert(sizeof(Models) <= kDecoderScratchSize, "RansLZ models must fit the decoder scratch area");
static_assert(alignof(Models) <= 16, "the scratch area is 16-byte aligned");

constexpr uint32_t kInitialOrder = 0 | 1 << 3 | 2 << 6 | 3 << 9 | 4 << 12 | 5 << 15 | 6 << 18 | 7 << 21;

// Reads the two initial states; false when the first word is below 0x10000
// or a word lies beyond the payload.
bool ReadHeader(Rans& r) {
  auto word = [&r](uint32_t* v) {
    if (r.src_end - r.ip < 2) return false;
    *v = LoadLE16(r.ip);
    r.ip += 2;
    return true;
  };
  if (r.src_end - r.ip < 4) return false;
  const uint32_t d = LoadLE32(r.ip);
  r.ip += 4;
  if (d < 0x10000) return false;
  const uint32_t k = d & 0xF;
  uint32_t e = d >> 4;
  uint32_t w;
  if (e < 0x10000) {
    if (!word(&w)) return false;
    e = (e << 16) | w;
  }
  uint32_t a = e >> k;
  if (a < 0x10000) {
    if (!word(&w)) return false;
    a = (a << 16) | w;
  }
  if (!word(&w)) return false;
  e = (e << 16) | w;  // modulo 2^32
  const uint32_t top = uint32_t(1) << (k + 16);
  r.cur = a;
  r.other = top + (e & (top - 1));
  return true;
}

// Moves the slot at order position o to the front; returns that slot.
inline uint32_t UseOrderPosition(uint32_t& order, uint32_t o) {
  const uint32_t shift = 3 * o;
  const uint32_t slot = (order >> shift) & 7;
  const uint32_t before = order & ((uint32_t(1) << shift) - 1);
  const uint32_t after = order & ~((uint32_t(1) << (shift + 3)) - 1);
  order = after | (before << 3) | slot;
  return slot;
}

// Forward copy of len bytes from dist back, byte by byte in effect. Callers
// guarantee 3 writable bytes behind op + len, and 15 when `wide` is set.
inline void CopyMatch(uint8_t* op, size_t dist, size_t len, bool wide) {
  const uint8_t* from = op - dist;
  uint8_t* const end = op + len;
  if (wide && dist >= 8) {
    if (dist >= 16) {
      do {
        Copy16(op, from);
        op += 16;
        from += 16;
      } while (op < end);
    } else {
      do {
        Copy8(op, from);
        op += 8;
        from += 8;
      } while (op < end);
    }
    return;
  }
  if (dist >= 8 && size_t(end - op) >= 8) {
    while (end - op >= 8) {
      Copy8(op, from);
      op += 8;
      from += 8;
    }
  }
  if (dist >= 4) {
    while (op < end) {
      std::memcpy(op, from, 4);
      op += 4;
      from += 4;
    }
  } else {
    while (op < end) *op++ = *from++;
  }
}

// Payload bytes one loop iteration can take at most: two command symbols,
// the raw bits of a long length, a distance symbol, a distance-bits symbol,
// its raw bits and a direct word, seven 16-bit words.
constexpr ptrdiff_t kIterationPayload = 14;

// The output cursor and the distances the main loop carries.
struct LoopState {
  uint8_t* op;
  uint32_t last;
  uint32_t order;
};

// One literal, two literals, or up to one literal and a match. False when a
// match reaches before the window or past limit.
template <bool kChecked>
inline bool Iteration(Rans& r, Models& m, uint8_t* window, uint8_t* limit, uint8_t* dst_end, LoopState& ls) {
  uint8_t* op = ls.op;
  const size_t pos = size_t(op - window);
  uint32_t sym = r.Symbol<kChecked>(m.command[pos & 3]);
  if (sym < 256) {
    *op = uint8_t(sym + op[-ptrdiff_t(ls.last)]);
    ++op;
    // Literals come in runs: take the next one while it is a literal too.
    if (op == limit) {
      ls.op = op;
      return true;
    }
    sym = r.Symbol<kChecked>(m.command[(pos + 1) & 3]);
    if (sym < 256) {
      *op = uint8_t(sym + op[-ptrdiff_t(ls.last)]);
      ls.op = op + 1;
      return true;
    }
  }
  const size_t mpos = size_t(op - window);
  size_t len;
  if (sym < 288) {
    len = sym - 254;
  } else {
    const uint32_t n = sym - 287;
    len = (size_t(1) << n) + r.RawBits<kChecked>(n) + 32;
  }
  const uint32_t ds = r.Symbol<kChecked>(m.distance[mpos & 3]);
  uint32_t dist;
  if (ds < 8) {
    dist = m.recent[UseOrderPosition(ls.order, ds)];
  } else {
    const uint32_t b = r.Symbol<kChecked>(m.distance_bits);
    uint32_t u = r.RawBits<kChecked>(b & 15);
    if (b >= 16) u = (u << 16) | r.DirectWord<kChecked>();
    dist = 32 * u + ds + (uint32_t(32) << b) - 39;
    const uint32_t slot6 = (ls.order >> 18) & 7;
    const uint32_t slot7 = (ls.order >> 21) & 7;
    m.recent[slot7] = m.recent[slot6];
    m.recent[slot6] = dist;
  }
  if (dist > mpos || len > size_t(limit - op)) return false;
  CopyMatch(op, dist, len, size_t(dst_end - (op + len)) >= 15);
  ls.op = op + len;
  ls.last = dist;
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

void RansLzResetModels(uint8_t* scratch, uint8_t* scratch_end) {
  if (size_t(scratch_end - scratch) < sizeof(Models)) return;
  Models& m = *new (scratch) Models;
  for (auto& model : m.command) model.Reset();
  for (auto& model : m.distance) model.Reset();
  m.distance_bits.Reset();
  for (auto& d : m.recent) d = 1;
  m.order = kInitialOrder;
  m.last_distance = 1;
}

int32_t RansLzDecodeQuantum(const LzDecodeArgs& args) {
  if (size_t(args.scratch_end - args.scratch) < sizeof(Models)) return -1;
  Models& m = *std::launder(reinterpret_cast<Models*>(args.scratch));
  uint8_t* const window = args.window;
  uint8_t* op = args.out;
  if (args.out_end - op < 4) return -1;
  uint8_t* const limit = args.out_end - 4;

  Rans r{0, 0, args.src, args.src_end, false};
  if (!ReadHeader(r)) return -1;

  if (op == window) {
    // The first byte of the output is the low byte of the current state.
    if (op == limit) return -1;
    *op++ = uint8_t(r.RawBits<true>(8));
  }

  LoopState ls{op, m.last_distance, m.order};
  // Every stored distance was checked against the position it was used at,
  // so this holds for any scratch this decoder has written; checked once so
  // that literals can read one last distance back freely.
  if (ls.last > size_t(op - window)) return -1;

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

  StoreLE16(limit, r.cur);
  StoreLE16(limit + 2, r.other);
  m.last_distance = ls.last;
  m.order = ls.order;
  return int32_t(r.ip - args.src);
}

}  // namespace tess
