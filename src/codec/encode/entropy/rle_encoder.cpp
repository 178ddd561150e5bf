// Run-length arrays.
//
// The payload holds the literal bytes, read forward from its start, and the
// command bytes, read backward from its end. While scanning, literals grow
// upward from out + 1 and commands grow downward from out_end; at the end the
// commands are moved down behind the literal part. Each command copies some
// literals and then writes some copies of the current run byte (0 at the
// start), or changes the run byte:
//
//   short            run x 16 + (15 - lits)       lits 0-15, then run 3-15
//   fifteen literals 0x00
//   set run byte     0x01; the byte itself is the next literal
//   long literals    2 + ((m - 1) >> 8), (m - 1) & 0xFF      m x 64 literals
//   long run         9 + ((m - 1) >> 8), (m - 1) & 0xFF      m x 128 run bytes
//   medium           0x10 + (v >> 8), v & 0xFF, v = run x 64 + lits
//                                                 lits 0-63, then run 0-127
// (for a two-byte command the first byte listed is read first, so it sits at
// the higher address).
//
// A run is three or more equal bytes. A run of a byte other than the current
// run byte is worth a set-run-byte command only from 8 bytes on; shorter ones
// stay among the literals. The last 18 bytes of the source never start a
// run, which keeps the word-wide run search inside the source.
//
// With kEntropyRleCodedLiterals the literal part may itself be an array (a
// fill or Huffman array, usually with a short header) when that is cheaper;
// its first byte is never 0, while a 0 says raw literals follow.
#include "codec/encode/entropy/rle_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "codec/common/byte_array_format.h"
#include "codec/common/mem.h"
#include "codec/encode/entropy/byte_array_encoder.h"
#include "codec/encode/entropy/byte_histogram.h"
#include "codec/encode/entropy/entropy_flags.h"
#include "codec/encode/entropy/huffman_encoder.h"
#include "codec/encode/entropy/time_models.h"

namespace tess {
namespace {

constexpr int32_t kRunSearchTail = 18;
constexpr int32_t kMinNewRunByteRun = 8;
constexpr int32_t kMaxLongCount = 0x700;
// The literal part is entropy-coded only while the command stream fits the
// decoder's assembly area.
constexpr int32_t kMaxCodedLiteralStream = 0xC000;

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The first position p in [ip, scan_end) with p[0] == p[1] == p[2], or
// scan_end. Eight positions per step; reads up to scan_end + 9.
const uint8_t* FindRunStart(const uint8_t* ip, const uint8_t* scan_end) {
  for (; ip < scan_end; ip += 8) {
    const uint64_t a = Load64(ip);
    const uint64_t differs = (a ^ Load64(ip + 1)) | (a ^ Load64(ip + 2));
    // The lowest flagged byte of this zero-byte test is always a true zero.
    const uint64_t equal = (differs - kOnes) & ~differs & kHighs;
    if (equal) return std::min(ip + (std::countr_zero(equal) >> 3), scan_end);
  }
  return scan_end;
}

// The end of the run of *p that starts at p (p[0..2] are known equal).
const uint8_t* FindRunEnd(const uint8_t* p, const uint8_t* src_end) {
  const uint64_t pattern = *p * kOnes;
  const uint8_t* ip = p + 3;
  for (; src_end - ip >= 8; ip += 8) {
    const uint64_t differs = Load64(ip) ^ pattern;
    if (differs) return ip + (std::countr_zero(differs) >> 3);
  }
  while (ip < src_end && *ip == *p) ip++;
  return ip;
}

struct CommandWriter {
  uint8_t* lp;  // literal write pointer, moving up
  uint8_t* cp;  // command write pointer, moving down

  ptrdiff_t Room() const { return cp - lp; }
  void One(uint32_t c) { *--cp = uint8_t(c); }
  void Two(uint32_t first, uint32_t second) {
    *--cp = uint8_t(first);
    *--cp = uint8_t(second);
  }
  void Short(int32_t run, int32_t lits) { One(uint32_t(run * 16 + 15 - lits)); }
  void FifteenLiterals() { One(0x00); }
  void SetRunByte() { One(0x01); }
  void LongLiterals(int32_t m) { Two(2 + ((m - 1) >> 8), (m - 1) & 0xFF); }
  void LongRun(int32_t m) { Two(9 + ((m - 1) >> 8), (m - 1) & 0xFF); }
  void Medium(int32_t run, int32_t lits) {
    const int32_t v = run * 64 + lits;
    Two(0x10 + (v >> 8), v & 0xFF);
  }
  void Literals(const uint8_t* src, int32_t n) {
    if (n) std::memcpy(lp, src, size_t(n));
    lp += n;
  }
};

bool FitsShortForms(int32_t lits, int32_t run) { return (lits <= 30 && run <= 15) || (lits <= 15 && run <= 30); }

// lits literals and then run bytes (3 to 30) in one or two short commands,
// with a fifteen-literals command in front for 16 literals or more.
void EmitShortForms(CommandWriter* w, int32_t run, int32_t lits) {
  if (lits >= 16) {
    w->FifteenLiterals();
    w->Short(run, lits - 15);
  } else if (run <= 15) {
    w->Short(run, lits);
  } else {
    w->Short(run / 2, lits);
    w->Short(run - run / 2, 0);
  }
}

// Covers all but the last 0-63 of *lits literals with fifteen-literals and
// long-literals commands. False when the commands do not fit.
bool EmitLongLiterals(CommandWriter* w, int32_t* lits) {
  if (*lits < 64) return true;
  if (*lits < 79) {
    w->FifteenLiterals();
    *lits -= 15;
  }
  while (*lits >= 64) {
    if (w->Room() < 4) return false;
    const int32_t m = std::min(*lits >> 6, kMaxLongCount);
    w->LongLiterals(m);
    *lits -= m * 64;
  }
  return true;
}

}  // namespace

int32_t EncodeRleArray(uint8_t* out, uint8_t* out_end, const uint8_t* src, int32_t src_len, float speed_tradeoff,
                       float* cost, uint32_t entropy_flags, int32_t level, const ByteHistogram* src_histogram,
                       float bar) {
  if (out_end - out < 1) return -1;
  const uint8_t* src_end = src + src_len;
  const uint8_t* scan_end = src + std::max(src_len - kRunSearchTail, 0);
  const uint8_t* scan = src;
  const uint8_t* lit_start = src;
  uint8_t run_byte = 0;
  CommandWriter w{out + 1, out_end};

  while (scan < scan_end) {
    const uint8_t* p = FindRunStart(scan, scan_end);
    if (p >= scan_end) break;
    const uint8_t* run_end = FindRunEnd(p, src_end);
    int32_t lits = int32_t(p - lit_start);
    const int32_t run = int32_t(run_end - p);
    scan = run_end;
    if (w.Room() < lits + 18) return -1;
    if (*p != run_byte) {
      if (run < kMinNewRunByteRun) continue;
      run_byte = *p;
      w.SetRunByte();
      *w.lp++ = run_byte;
    }
    w.Literals(lit_start, lits);
    lit_start = run_end;

    if (FitsShortForms(lits, run)) {
      EmitShortForms(&w, run, lits);
      continue;
    }
    if (!EmitLongLiterals(&w, &lits)) return -1;
    int32_t run_hi = run >> 7;
    const int32_t run_lo = run & 0x7F;
    if (run_lo >= 3 && FitsShortForms(lits, run_lo))
      EmitShortForms(&w, run_lo, lits);
    else if (run_lo || lits)
      w.Medium(run_lo, lits);
    while (run_hi > 0) {
      if (w.Room() < 2) return -1;
      const int32_t m = std::min(run_hi, kMaxLongCount);
      w.LongRun(m);
      run_hi -= m;
    }
  }

  int32_t rest = int32_t(src_end - lit_start);
  if (rest) {
    if (w.Room() < rest + 16) return -1;
    w.Literals(lit_start, rest);
    if (!EmitLongLiterals(&w, &rest)) return -1;
    if (rest) w.Medium(0, rest);
  }

  // The literal part: raw behind a 0 byte, or an entropy-coded array.
  const int32_t n = int32_t(w.lp - (out + 1));
  const int32_t c = int32_t(out_end - w.cp);
  uint32_t candidate_type = 0;
  float candidate_cost = 0.0f;
  int32_t candidate_len = 0;
  uint8_t fill_byte = 0;
  std::unique_ptr<uint8_t[]> coded;
  HuffmanPlan plan;
  bool coded_pending = false;
  if ((entropy_flags & kEntropyRleCodedLiterals) && n >= 32 && n + c <= kMaxCodedLiteralStream) {
    // Every run taken out removes at least three bytes and adds at most the
    // one that sets the run byte: literals as long as the source are the
    // source.
    ByteHistogram histogram;
    if (src_histogram && n == src_len)
      histogram = *src_histogram;
    else
      CountBytes(out + 1, size_t(n), &histogram);
    fill_byte = out[1];
    if (histogram.count[fill_byte] == uint32_t(n)) {
      candidate_type = kArrayRle;
      candidate_cost = TimeFill(n) * speed_tradeoff + 6.0f;
      candidate_len = 1;
    } else {
      coded.reset(new (std::nothrow) uint8_t[size_t(n)]);
      float huffman_cost = float(n + 1);
      int32_t type = 0;
      // Priced first; coded below only when it is taken.
      const int32_t len = coded ? PlanHuffmanArray(coded.get(), coded.get() + n, out + 1, n, histogram, speed_tradeoff,
                                                   &huffman_cost, &type, entropy_flags, level, &plan)
                                : -1;
      if (len >= 0 && len < n) {
        candidate_type = uint32_t(type);
        candidate_cost = huffman_cost;
        candidate_len = len;
        coded_pending = true;
      }
    }
  }
  if (coded_pending && float(n + 1) > candidate_cost) {
    // The cheapest this can end at: the literal array's header compacted.
    const float least = (((candidate_cost - 2.0f) + float(c)) + TimeRle(src_len) * speed_tradeoff) + 5.0f;
    if (least >= bar) return -1;
    if (WriteHuffmanArray(&plan, coded.get(), coded.get() + n, out + 1, n) < 0) candidate_type = 0;
  }

  float payload_cost;
  int32_t length;
  if (candidate_type != 0 && float(n + 1) > candidate_cost) {
    uint8_t* payload = WriteArrayHeader(out, candidate_type, n, candidate_len) - candidate_len;
    if (candidate_type == kArrayRle)
      *payload = fill_byte;
    else
      std::memcpy(payload, coded.get(), size_t(candidate_len));
    const int32_t literal_len = CompactArrayHeader(out, kCodedLongHeaderSize + candidate_len, &candidate_cost);
    std::memmove(out + literal_len, w.cp, size_t(c));
    payload_cost = candidate_cost + float(c);
    length = literal_len + c;
  } else {
    out[0] = 0;
    std::memmove(w.lp, w.cp, size_t(c));
    length = n + c + 1;
    payload_cost = float(length);
  }
  *cost = (payload_cost + TimeRle(src_len) * speed_tradeoff) + 5.0f;
  return length;
}

}  // namespace tess
