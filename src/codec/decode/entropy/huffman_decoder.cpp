// Huffman byte arrays.
//
// Payload: a code-length header read MSB-first, then, from the next byte
// boundary, the coded data. Codes are canonical and at most 11 bits long.
//
// Header forms, selected by the first bits:
//   0 0  form A: a list of (symbol, length) pairs, or a single symbol;
//   0 1  form B: lengths of all 256 values as alternating gaps and runs
//        (gamma-coded), each listed length Rice-coded against a running
//        average;
//   1 0  form C: a count of present values, unary-prefixed length deltas
//        with k-bit remainders, and the run list of present values;
//   1 1  invalid.
// Symbols are collected per length in the order the header delivers them;
// canonical codes go through lengths 1 to 11 and, within a length, that
// order. A single listed symbol means the whole output is that symbol and no
// coded data follows.
//
// Coded data. A three-stream group over m output bytes, region R: a 16-bit
// little-endian size a, stream 1 forward over the a bytes behind it, stream
// 3 forward from there, stream 2 backward from the end of R. Output byte j
// comes from stream 1, 2, 3 for j mod 3 = 0, 1, 2. All streams are read
// least significant bit first (a backward stream takes its bytes in falling
// address order). Stream 1 must use exactly a bytes, streams 3 and 2 exactly
// the rest, meeting without overlap. Type 2 is one group over the output;
// type 4 starts with a 24-bit size b and holds a group over the first half
// ((m + 1) / 2 bytes) in the next b bytes and a group over the rest behind
// it.
//
// Since the streams deliver a code's first bit in bit 0, the decode table is
// indexed by the next 11 stream bits as they come, i.e. the canonical index
// bit-reversed.
//
// Speed: the three streams of a group are independent dependency chains
// (look up the entry, shift the buffer by its length, look up the next),
// so the loop decodes them interleaved; a six-stream array runs both groups
// in the same loop. A fast loop with 64-bit refills runs for as many
// iterations as the input margins prove safe; a careful tail with byte
// refills finishes each group and never loads past the region bounds. Large
// arrays of short codes decode two codes per lookup where they fit in the
// 11 bits (see the pair table below); the AVX2 variant decodes up to three,
// each stream into a lane of its own, and interleaves the lanes into the
// output with byte shuffles (see the lanes below).
#include "codec/decode/entropy/huffman_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "codec/common/cpu_path.h"
#include "codec/common/lsb_bit_stream.h"
#include "codec/common/mem.h"
#include "codec/common/msb_bit_reader.h"
#include "codec/decode/entropy/symbol_runs.h"

namespace tess {
namespace {

constexpr int kMaxCodeLength = 11;
constexpr uint32_t kTableSize = 1u << kMaxCodeLength;
// Arrays below this many bytes decode one code per lookup (see
// PairDecodingPays).
constexpr size_t kPairMinOutput = 16384;

// Symbols collected per code length in one buffer; a length l can hold at
// most 2^l symbols before the code is over-full (at most 256 for l >= 8).
constexpr uint16_t kListStart[kMaxCodeLength + 2] = {0, 0, 2, 6, 14, 30, 62, 126, 254, 510, 766, 1022, 1280};
constexpr size_t kListBufferSize = 1280;
static_assert(kListStart[kMaxCodeLength + 1] == kListBufferSize, "symbol lists fill the buffer");

struct CodeLengthHeader {
  uint8_t symbols[kListBufferSize];
  uint16_t count[kMaxCodeLength + 1] = {};  // symbols listed per length
  int single = -1;                          // the only symbol, when just one is listed
  uint32_t listed = 0;

  // Appends sym to its length's list. A full list means more than 2^l codes
  // of length l (or, for l >= 8, more than 256 symbols): the code would be
  // over-full, so the header fails.
  bool Add(uint32_t sym, uint32_t len) {
    if (count[len] == kListStart[len + 1] - kListStart[len]) return false;
    symbols[kListStart[len] + count[len]++] = uint8_t(sym);
    ++listed;
    return true;
  }
};

int32_t ZigZagDecode(uint32_t v) { return (v & 1) ? -int32_t((v + 1) >> 1) : int32_t(v >> 1); }

bool ReadFormA(MsbBitReader& br, CodeLengthHeader& h) {
  const uint32_t n = br.Read(8);
  if (n == 0) return false;
  if (n == 1) {
    h.single = int(br.Read(8));
    return true;
  }
  const int w = int(br.Read(3));
  if (w > 4) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t sym = br.Read(8);
    const uint32_t len = br.Read(w) + 1;
    if (len > kMaxCodeLength || !h.Add(sym, len)) return false;
  }
  return true;
}

// A gamma number of form B: z zero bits (z <= 7), then the 2z + 2 bits that
// start at the first of them read as one number, 2 to 511. Returns 0 when z
// is too large.
uint32_t ReadGamma(MsbBitReader& br) {
  const uint32_t peek = br.Peek(8);
  if (peek == 0) return 0;
  const int z = __builtin_clz(peek) - 24;
  return br.Read(2 * z + 2);
}

bool ReadFormB(MsbBitReader& br, CodeLengthHeader& h) {
  const int k = int(br.Read(2));
  const int max_prefix = 20 >> k;
  bool gap_next = br.ReadBit() == 0;
  uint32_t avg = 32, s = 0;
  for (;;) {
    if (gap_next) {
      const uint32_t g = ReadGamma(br);
      if (g == 0) return false;
      s += g - 1;
      if (s >= 256) break;
    }
    const uint32_t r = ReadGamma(br);
    if (r == 0 || s + r - 1 > 256) return false;
    for (uint32_t i = 1; i < r; ++i) {
      // Unary prefix of at most max_prefix zeros, then k bits.
      const uint32_t peek = br.Peek(max_prefix + 1);
      if (peek == 0) return false;
      const int u = __builtin_clz(peek) - (31 - max_prefix);
      br.Skip(u + 1);
      const uint32_t v = (uint32_t(u) << k) + br.Read(k);
      const int32_t len = ZigZagDecode(v) + int32_t((avg + 2) >> 2);
      if (len < 1 || len > kMaxCodeLength || !h.Add(s, uint32_t(len))) return false;
      avg = uint32_t(len) + ((avg * 3 + 2) >> 2);
      ++s;
    }
    if (s == 256) break;
    gap_next = true;
  }
  return s == 256 && h.listed >= 2;
}

bool ReadFormC(MsbBitReader& br, CodeLengthHeader& h) {
  const int k = int(br.Read(2));
  const uint32_t n = br.Read(8) + 1;
  const uint32_t c = n == 256 ? 0 : ReadRunCount(br, n);
  // Unary numbers: n length prefixes, then c run prefixes (c <= 255).
  uint8_t unary[256 + 255];
  if (!ReadUnaryNumbers(br, unary, n + c)) return false;
  uint32_t v[256];
  for (uint32_t i = 0; i < n; ++i) v[i] = (uint32_t(unary[i]) << k) + br.Read(k);
  if (br.PastEnd()) return false;
  uint8_t symbols[256];
  if (!ReadSymbolRuns(br, unary + n, c, n, symbols)) return false;

  uint32_t avg = 30;
  uint32_t lengths[256];
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t d = ZigZagDecode(v[i] & 0xFF);
    const uint32_t len = (uint32_t(d) + (avg >> 2) + 1) & 0xFF;
    if (len < 1 || len > kMaxCodeLength) return false;
    lengths[i] = len;
    avg += uint32_t(d);
  }
  if (n == 1) {
    h.single = symbols[0];
    return true;
  }
  for (uint32_t i = 0; i < n; ++i)
    if (!h.Add(symbols[i], lengths[i])) return false;
  return true;
}

// Reads the code-length header; returns the header's size in bytes (rounded
// up), or -1.
int64_t ReadCodeLengthHeader(const uint8_t* src, const uint8_t* src_end, CodeLengthHeader& h) {
  MsbBitReader br(src, src_end);
  bool ok;
  switch (br.Read(2)) {
    case 0: ok = ReadFormA(br, h); break;
    case 1: ok = ReadFormB(br, h); break;
    case 2: ok = ReadFormC(br, h); break;
    default: return -1;
  }
  if (!ok) return -1;
  return int64_t(br.BytesUsed());
}

uint32_t ReverseBits(uint32_t v, int n) {
  v = ((v & 0x5555) << 1) | ((v >> 1) & 0x5555);
  v = ((v & 0x3333) << 2) | ((v >> 2) & 0x3333);
  v = ((v & 0x0F0F) << 4) | ((v >> 4) & 0x0F0F);
  v = ((v & 0x00FF) << 8) | ((v >> 8) & 0x00FF);
  return v >> (16 - n);
}

// Decode table entry: symbol in the high byte, code length in the low byte.
using Entry = uint16_t;

// Builds the table indexed by the next 11 stream bits. Fails unless the
// lengths make a code that fills the table exactly.
//
// The table grows one bit at a time: after length l, its first 2^l entries
// decode every code of at most l bits. A code of l bits fills every entry
// whose low l bits are its reversed code, so the table of l bits is the
// table of l - 1 bits twice over (one copy), plus one entry per code of
// length l. The entries of longer codes hold stale values until their own
// length writes them; since the code fills the table exactly, every entry
// is written in the end.
bool BuildDecodeTable(const CodeLengthHeader& h, Entry* table) {
  uint32_t filled = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) filled += uint32_t(h.count[l]) << (kMaxCodeLength - l);
  if (filled != kTableSize) return false;
  table[0] = 0;
  uint32_t next = 0;  // canonical (MSB-first) index of the next code
  for (int l = 1; l <= kMaxCodeLength; ++l) {
    const uint32_t half = 1u << (l - 1);
    std::memcpy(table + half, table, half * sizeof(Entry));
    const uint32_t step = 1u << (kMaxCodeLength - l);
    for (uint32_t i = 0; i < h.count[l]; ++i) {
      table[ReverseBits(next >> (kMaxCodeLength - l), l)] = Entry(h.symbols[kListStart[l] + i] << 8 | l);
      next += step;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Stream decoding.

inline uint8_t DecodeSymbol(LsbBitStream& s, const Entry* table) {
  const Entry e = table[s.bits & (kTableSize - 1)];
  const uint32_t len = e & 0xFF;
  s.bits >>= len;
  s.count -= len;
  return uint8_t(e >> 8);
}

// One three-stream group being decoded.
struct Group {
  uint8_t* op;
  uint8_t* out_end;
  const uint8_t* s1_begin;  // stream 1: [s1_begin, s3_begin)
  const uint8_t* s3_begin;  // stream 3 forward from here, stream 2 backward from r_end
  const uint8_t* r_end;
  LsbBitStream s1, s2, s3;

  void Init(uint8_t* out, uint8_t* out_end_, const uint8_t* r, const uint8_t* r_end_, size_t a) {
    op = out;
    out_end = out_end_;
    s1_begin = r + 2;
    s3_begin = r + 2 + a;
    r_end = r_end_;
    s1.p = s1_begin;
    s3.p = s3_begin;
    s2.p = r_end;
  }

  // One symbol per stream in output order with careful refills, to the end
  // of the output. Stream 1 stays in its region. Streams 3 and 2 share the
  // rest of R: each loads only up to the bytes the other has used so far
  // (consumed, not merely loaded), so neither reads where the other
  // continues; whether they meet exactly is checked at the end.
  void DecodeTail(const Entry* table) {
    const size_t shared = size_t(r_end - s3_begin);
    while (op < out_end) {
      RefillForwardCareful(s1, s3_begin);
      *op++ = DecodeSymbol(s1, table);
      if (op == out_end) break;
      const size_t used3 = std::min(shared, s3.UsedBytes(size_t(s3.p - s3_begin)));
      RefillBackwardCareful(s2, s3_begin + used3);
      *op++ = DecodeSymbol(s2, table);
      if (op == out_end) break;
      const size_t used2 = std::min(shared, s2.UsedBytes(size_t(r_end - s2.p)));
      RefillForwardCareful(s3, r_end - used2);
      *op++ = DecodeSymbol(s3, table);
    }
  }

  bool StreamsMeetExactly() const {
    const size_t used1 = s1.UsedBytes(size_t(s1.p - s1_begin));
    const size_t used3 = s3.UsedBytes(size_t(s3.p - s3_begin));
    const size_t used2 = s2.UsedBytes(size_t(r_end - s2.p));
    return used1 == size_t(s3_begin - s1_begin) && used3 + used2 == size_t(r_end - s3_begin);
  }
};

// Iterations of the fast loop that are safe for a group whose output is at
// op, stream 1 at p1 (its region ending at s1_end), stream 3 at p3 and
// stream 2 at p2. One iteration writes 15 output bytes and, per stream,
// makes one 64-bit load and then advances by at most 7 bytes. Stream 1's
// load stays inside stream 1 while 8 bytes are left at the start of the
// iteration, so i further iterations need s1_end - p1 >= 7i + 8. Streams 3
// and 2 approach each other by at most 14 bytes per iteration; keeping 16
// bytes between them before each iteration keeps their two loads apart and
// inside the region.
inline size_t SafeIterations(const uint8_t* op, const uint8_t* out_end, const uint8_t* p1, const uint8_t* s1_end,
                             const uint8_t* p3, const uint8_t* p2) {
  const ptrdiff_t out_left = out_end - op, s1_left = s1_end - p1, gap = p2 - p3;
  if (out_left < 15 || s1_left < 8 || gap < 16) return 0;
  size_t k = size_t(out_left / 15);
  k = std::min(k, size_t((s1_left - 8) / 7 + 1));
  k = std::min(k, size_t((gap - 16) / 14 + 1));
  return k;
}

// One code of the fast loop, into op[k]. The stream's count is lazy
// (RefillForward64Lazy): it drops by the whole entry, whose low byte is the
// code length. On x86-64 a fixed sequence of instructions, like the pair
// lookup below: the entry goes to ecx, which serves as the shift count as it
// is, and its symbol is stored from ch without a shift. A store from ch
// cannot address through r8-r15, hence the output pointer in a legacy
// register ("R").
#if TESS_X86_ASM
#define TESS_HUFFMAN_CODE(s, op, k)                                                                   \
  do {                                                                                                \
    uint64_t i_, e_;                                                                                  \
    __asm__(                                                                                          \
        "movq %[bits], %[i]\n\t"                                                                      \
        "andl $0x7ff, %k[i]\n\t"                                                                      \
        "movzwl (%[tab],%[i],2), %k[e]\n\t"                                                           \
        "shrq %%cl, %[bits]\n\t"                                                                      \
        "subq %[e], %[count]\n\t"                                                                     \
        "movb %%ch, " #k "(%[o])"                                                                     \
        : [bits] "+r"(s.bits), [count] "+r"(s.count), [i] "=&r"(i_), [e] "=&c"(e_), [out] "=m"(op[k]) \
        : [o] "R"(op), [tab] "r"(table), "m"(*reinterpret_cast<const Entry(*)[kTableSize]>(table))    \
        : "cc");                                                                                      \
  } while (0)
#else
#define TESS_HUFFMAN_CODE(s, op, k)                    \
  do {                                                 \
    const Entry e_ = table[s.bits & (kTableSize - 1)]; \
    s.bits >>= e_ & 63;                                \
    s.count -= e_;                                     \
    op[k] = uint8_t(e_ >> 8);                          \
  } while (0)
#endif

// Five symbols from each of a group's three streams: op[0..14] come from
// streams 1, 2, 3 in turn. After a refill a stream holds at least 56 bits,
// enough for five codes of up to 11 bits. (Two symbols per stream after a
// 32-bit refill is about an eighth slower: the refill is a third of the
// work per symbol.)
#define TESS_HUFFMAN_STEP15(op, s1, s2, s3) \
  do {                                      \
    RefillForward64Lazy(s1);                \
    RefillBackward64Lazy(s2);               \
    RefillForward64Lazy(s3);                \
    TESS_HUFFMAN_CODE(s1, op, 0);           \
    TESS_HUFFMAN_CODE(s2, op, 1);           \
    TESS_HUFFMAN_CODE(s3, op, 2);           \
    TESS_HUFFMAN_CODE(s1, op, 3);           \
    TESS_HUFFMAN_CODE(s2, op, 4);           \
    TESS_HUFFMAN_CODE(s3, op, 5);           \
    TESS_HUFFMAN_CODE(s1, op, 6);           \
    TESS_HUFFMAN_CODE(s2, op, 7);           \
    TESS_HUFFMAN_CODE(s3, op, 8);           \
    TESS_HUFFMAN_CODE(s1, op, 9);           \
    TESS_HUFFMAN_CODE(s2, op, 10);          \
    TESS_HUFFMAN_CODE(s3, op, 11);          \
    TESS_HUFFMAN_CODE(s1, op, 12);          \
    TESS_HUFFMAN_CODE(s2, op, 13);          \
    TESS_HUFFMAN_CODE(s3, op, 14);          \
    op += 15;                               \
  } while (0)

// The fast loops work on local copies of the stream state: the output is
// written through byte pointers, which may alias anything, so state kept in
// the Group structs would be stored and reloaded around every output byte.
void DecodeGroupFast(Group& g, const Entry* table) {
  uint8_t* op = g.op;
  LsbBitStream s1 = g.s1, s2 = g.s2, s3 = g.s3;
  for (;;) {
    size_t k = SafeIterations(op, g.out_end, s1.p, g.s3_begin, s3.p, s2.p);
    if (k == 0) break;
    do {
      TESS_HUFFMAN_STEP15(op, s1, s2, s3);
    } while (--k);
  }
  g.op = op;
  g.s1 = s1;
  g.s2 = s2;
  g.s3 = s3;
  g.s1.count &= 63;  // exact again (TESS_HUFFMAN_CODE)
  g.s2.count &= 63;
  g.s3.count &= 63;
}

// Both groups of a six-stream array at once, while both have room; each
// then finishes on its own.
void DecodeTwoGroupsFast(Group& g, Group& h, const Entry* table) {
  uint8_t* op = g.op;
  uint8_t* oq = h.op;
  LsbBitStream a1 = g.s1, a2 = g.s2, a3 = g.s3;
  LsbBitStream b1 = h.s1, b2 = h.s2, b3 = h.s3;
  for (;;) {
    size_t k = std::min(SafeIterations(op, g.out_end, a1.p, g.s3_begin, a3.p, a2.p),
                        SafeIterations(oq, h.out_end, b1.p, h.s3_begin, b3.p, b2.p));
    if (k == 0) break;
    do {
      TESS_HUFFMAN_STEP15(op, a1, a2, a3);
      TESS_HUFFMAN_STEP15(oq, b1, b2, b3);
    } while (--k);
  }
  g.op = op;
  g.s1 = a1;
  g.s2 = a2;
  g.s3 = a3;
  h.op = oq;
  h.s1 = b1;
  h.s2 = b2;
  h.s3 = b3;
  // DecodeGroupFast starts with lazy refills and leaves the counts exact.
  DecodeGroupFast(g, table);
  DecodeGroupFast(h, table);
}

#undef TESS_HUFFMAN_STEP15
#undef TESS_HUFFMAN_CODE

// ---------------------------------------------------------------------------
// Two codes per lookup.
//
// When codes are short, the 11 bits of one lookup often hold two whole
// codes. The pair table gives, for each 11-bit index, both symbols and their
// total length when the second code fits behind the first, else the first
// symbol alone. A lookup then yields one or two symbols of the same stream,
// which go to output bytes 3 apart, so each stream keeps its own output
// pointer (stream k of a group writes bytes k, k + 3, k + 6, ...) and the
// streams advance at their own pace. A one-symbol entry writes a 0 behind
// its symbol, on the stream's next byte, which a later lookup overwrites.
//
// Entry: bits 0-7 total code length, 8-15 the first symbol, 16-23 the
// second (0 for a single code), 24-31 output advance (3 or
// 6). The length sits in the low bits so that the buffer shifts by the
// entry itself (a shift count is taken mod 64), which keeps the lookup
// chain of a stream (mask, load, shift) as short as it can be; the symbols
// and the advance are taken off that chain.
using PairEntry = uint32_t;

// Built per first code: a code a of length la owns the entries whose low la
// bits are its reversed code, and the entry at index ra | k << la takes its
// second code from table[k], which fits when its length is at most
// 11 - la. So the entry is a's part (length, symbol) plus a second part that
// depends only on k and on 11 - la: the second code's length and symbol
// with an advance of 6 when it fits, else an advance of 3 and no second
// symbol.
void BuildPairTable(const CodeLengthHeader& h, const Entry* table, PairEntry* pairs) {
  // second[m][k] for k < 2^m: the part a first code of length 11 - m takes
  // from index k. second[0] is not needed (a code of 11 bits leaves none).
  PairEntry second[kTableSize];
  PairEntry* part[kMaxCodeLength] = {};
  size_t used = 0;
  for (int l = 1; l < kMaxCodeLength; ++l) {
    if (h.count[l] == 0) continue;
    const uint32_t m = uint32_t(kMaxCodeLength - l);
    part[m] = second + used;
    const uint32_t n = 1u << m;
    used += n;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t b = table[k], lb = b & 0xFF;
      part[m][k] = lb <= m ? lb | (b >> 8) << 16 | 6u << 24 : 3u << 24;
    }
  }
  uint32_t next = 0;  // canonical index, as in BuildDecodeTable
  for (int l = 1; l <= kMaxCodeLength; ++l) {
    const uint32_t step = 1u << (kMaxCodeLength - l);
    for (uint32_t i = 0; i < h.count[l]; ++i) {
      const uint32_t ra = ReverseBits(next >> (kMaxCodeLength - l), l);
      const PairEntry base = uint32_t(l) | uint32_t(h.symbols[kListStart[l] + i]) << 8;
      if (l == kMaxCodeLength) {
        pairs[ra] = base | 3u << 24;
      } else {
        const PairEntry* sec = part[kMaxCodeLength - l];
        for (uint32_t k = 0; k < step; ++k) pairs[ra | k << l] = base + sec[k];
      }
      next += step;
    }
  }
}

// Whether pair decoding pays: the probability, under the distribution that
// the code lengths imply (a code of length l has probability 2^-l), that a
// lookup yields two codes, must reach one half; below it the extra work per
// lookup eats most of what the saved lookups gain. Small arrays keep the
// single table: building the pair table costs about as much as decoding a
// couple of thousand symbols, and on Kestrel streams pair decoding of
// arrays from 4 KiB up was a tenth slower overall.
bool PairDecodingPays(const CodeLengthHeader& h, size_t out_size) {
  if (out_size < kPairMinOutput) return false;
  // cum[l]: probability of a code of length <= l, in units of 2^-11.
  uint32_t cum[kMaxCodeLength + 1] = {};
  for (int l = 1; l <= kMaxCodeLength; ++l) cum[l] = cum[l - 1] + (uint32_t(h.count[l]) << (kMaxCodeLength - l));
  uint64_t pair = 0;  // in units of 2^-22
  for (int l = 1; l < kMaxCodeLength; ++l)
    pair += (uint64_t(h.count[l]) << (kMaxCodeLength - l)) * cum[kMaxCodeLength - l];
  return pair * 2 >= uint64_t(kTableSize) * kTableSize;
}

struct PairStream {
  LsbBitStream s;
  uint8_t* o;
};

// One lookup. The stream's count drops by the whole entry, not just its
// length: between refills only the count's low six bits are used (shift
// counts are taken mod 64), and since the true count stays within 1..63
// those bits are exact (the higher bytes of an entry never borrow from the
// low byte). This saves the instruction that would isolate the length.
#if TESS_X86_ASM
// The same in a fixed sequence of instructions: left to itself the compiler
// copies the entry around for each field and runs out of registers across
// three streams (about 19 instructions per lookup instead of 10). The entry
// goes to ecx, which serves as the shift count as it is; shifted by 8 it
// holds the two symbols in cl and ch. A store from ch cannot address
// through r8-r15, hence the output pointer in a legacy register ("R").
#define TESS_HUFFMAN_PAIR(st)                                                                             \
  do {                                                                                                    \
    uint64_t e_, i_;                                                                                      \
    __asm__(                                                                                              \
        "movq %[bits], %[i]\n\t"                                                                          \
        "andl $0x7ff, %k[i]\n\t"                                                                          \
        "movl (%[tab],%[i],4), %k[e]\n\t"                                                                 \
        "shrq %%cl, %[bits]\n\t"                                                                          \
        "subq %[e], %[count]\n\t"                                                                         \
        "shrl $8, %k[e]\n\t"                                                                              \
        "movb %%cl, (%[o])\n\t"                                                                           \
        "movb %%ch, 3(%[o])\n\t"                                                                          \
        "shrl $16, %k[e]\n\t"                                                                             \
        "addq %[e], %[o]"                                                                                 \
        : [bits] "+r"(st.s.bits), [count] "+r"(st.s.count), [o] "+R"(st.o), [e] "=&c"(e_), [i] "=&r"(i_), \
          [o0] "=m"(st.o[0]), [o3] "=m"(st.o[3])                                                          \
        : [tab] "r"(pairs), "m"(*reinterpret_cast<const PairEntry(*)[kTableSize]>(pairs))                 \
        : "cc");                                                                                          \
  } while (0)
#else
#define TESS_HUFFMAN_PAIR(st)                               \
  do {                                                      \
    const uint64_t e = pairs[st.s.bits & (kTableSize - 1)]; \
    st.s.bits >>= e & 63;                                   \
    st.s.count -= int64_t(e);                               \
    st.o[0] = uint8_t(e >> 8);                              \
    st.o[3] = uint8_t(e >> 16);                             \
    st.o += e >> 24;                                        \
  } while (0)
#endif

// Five lookups per stream after one refill each: a refill leaves at least
// 56 bits, a lookup consumes at most 11, so a stream keeps at least one.
#define TESS_HUFFMAN_PAIR_STEP(t1, t2, t3) \
  do {                                     \
    RefillForward64Lazy(t1.s);             \
    RefillBackward64Lazy(t2.s);            \
    RefillForward64Lazy(t3.s);             \
    TESS_HUFFMAN_PAIR(t1);                 \
    TESS_HUFFMAN_PAIR(t2);                 \
    TESS_HUFFMAN_PAIR(t3);                 \
    TESS_HUFFMAN_PAIR(t1);                 \
    TESS_HUFFMAN_PAIR(t2);                 \
    TESS_HUFFMAN_PAIR(t3);                 \
    TESS_HUFFMAN_PAIR(t1);                 \
    TESS_HUFFMAN_PAIR(t2);                 \
    TESS_HUFFMAN_PAIR(t3);                 \
    TESS_HUFFMAN_PAIR(t1);                 \
    TESS_HUFFMAN_PAIR(t2);                 \
    TESS_HUFFMAN_PAIR(t3);                 \
    TESS_HUFFMAN_PAIR(t1);                 \
    TESS_HUFFMAN_PAIR(t2);                 \
    TESS_HUFFMAN_PAIR(t3);                 \
  } while (0)

// A group decoded by pairs: its three streams with their output pointers.
struct PairGroup {
  PairStream t1, t2, t3;
  uint8_t* out_end;
  const uint8_t* s1_begin;
  const uint8_t* s3_begin;
  const uint8_t* r_end;

  void From(const Group& g) {
    t1 = {g.s1, g.op};
    t2 = {g.s2, g.op + 1};
    t3 = {g.s3, g.op + 2};
    out_end = g.out_end;
    s1_begin = g.s1_begin;
    s3_begin = g.s3_begin;
    r_end = g.r_end;
  }

  // Safe iterations of TESS_HUFFMAN_PAIR_STEP. Per stream, one iteration
  // writes up to 27 bytes past its output pointer (four advances of 6,
  // then bytes 0 and 3) and advances it by at most 30; its input margins
  // are those of the one-symbol loop (SafeIterations).
  size_t Iterations() const {
    const uint8_t* o = std::max({t1.o, t2.o, t3.o});
    if (out_end - o < 28) return 0;
    const size_t by_out = size_t(out_end - o - 28) / 30 + 1;
    const ptrdiff_t s1_left = s3_begin - t1.s.p, gap = t2.s.p - t3.s.p;
    if (s1_left < 8 || gap < 16) return 0;
    return std::min({by_out, size_t((s1_left - 8) / 7 + 1), size_t((gap - 16) / 14 + 1)});
  }

  // One symbol at a time to the end of each stream's output, with careful
  // refills: stream 1 stays in its region; stream 3 loads only up to the
  // bytes stream 2 has consumed so far, and then stream 2 only up to the
  // bytes stream 3 has consumed in all.
  void Tail(const Entry* table) {
    // The fast loop leaves the counts known mod 64 (TESS_HUFFMAN_PAIR).
    t1.s.count &= 63;
    t2.s.count &= 63;
    t3.s.count &= 63;
    const size_t shared = size_t(r_end - s3_begin);
    for (uint8_t* o = t1.o; o < out_end; o += 3) {
      RefillForwardCareful(t1.s, s3_begin);
      *o = DecodeSymbol(t1.s, table);
    }
    const size_t used2 = std::min(shared, t2.s.UsedBytes(size_t(r_end - t2.s.p)));
    for (uint8_t* o = t3.o; o < out_end; o += 3) {
      RefillForwardCareful(t3.s, r_end - used2);
      *o = DecodeSymbol(t3.s, table);
    }
    const size_t used3 = std::min(shared, t3.s.UsedBytes(size_t(t3.s.p - s3_begin)));
    for (uint8_t* o = t2.o; o < out_end; o += 3) {
      RefillBackwardCareful(t2.s, s3_begin + used3);
      *o = DecodeSymbol(t2.s, table);
    }
  }

  bool StreamsMeetExactly() const {
    const size_t used1 = t1.s.UsedBytes(size_t(t1.s.p - s1_begin));
    const size_t used3 = t3.s.UsedBytes(size_t(t3.s.p - s3_begin));
    const size_t used2 = t2.s.UsedBytes(size_t(r_end - t2.s.p));
    return used1 == size_t(s3_begin - s1_begin) && used3 + used2 == size_t(r_end - s3_begin);
  }
};

// Decodes every group by pairs and checks how the streams end. The two
// groups of a six-stream array run one after the other: three streams
// already keep the loop busy, and six would not fit the registers (it
// measured about a tenth slower in one loop).
inline bool DecodeGroupsByPairs(Group* groups, int count, const Entry* table, const PairEntry* pairs) {
  PairGroup g[2];
  for (int i = 0; i < count; ++i) g[i].From(groups[i]);
  for (int i = 0; i < count; ++i) {
    PairStream t1 = g[i].t1, t2 = g[i].t2, t3 = g[i].t3;
    for (;;) {
      size_t k = g[i].Iterations();
      if (k == 0) break;
      do {
        TESS_HUFFMAN_PAIR_STEP(t1, t2, t3);
      } while (--k);
      g[i].t1 = t1, g[i].t2 = t2, g[i].t3 = t3;
    }
    g[i].Tail(table);
    if (!g[i].StreamsMeetExactly()) return false;
  }
  return true;
}

#undef TESS_HUFFMAN_PAIR_STEP
#undef TESS_HUFFMAN_PAIR

// ---------------------------------------------------------------------------
// Up to three codes per lookup, through per-stream lanes (AVX2 variant).
//
// Writing pairs straight to the output takes two byte stores per lookup
// (the symbols of a stream are 3 bytes apart). Here each stream writes its
// symbols into a lane of its own, where the symbols of a lookup are
// neighbours: the whole entry goes out in one 32-bit store, and an entry
// has room for a third code. Every few hundred symbols the lanes are
// interleaved into the output with byte shuffles.
//
// Lane entry: bits 0-5 the total length of its codes (at most 11), bits 6-7
// the number of codes (1 to 3), then the third, second and first symbol in
// bytes 1, 2 and 3. A lane fills downwards: the entry is stored at q, which
// leaves the first symbol at q[3], the second at q[2] and the third at
// q[1]; q then drops by the number of codes, and the next store covers the
// bytes below that hold no symbol. A lane's symbols are [q + 4, top), the
// oldest at top - 1. Like a pair entry, the entry serves as the shift
// count and is subtracted from the lazy count as it is (the code count
// sits above the six bits that matter).
using LaneEntry = uint32_t;

#if TESS_CPU_AVX2_PATH

// The fixed instruction sequence of the lane loop needs thirteen registers,
// more than an unoptimised build can spare; such a build takes the plain
// loop.
#if TESS_X86_ASM && defined(__OPTIMIZE__)
#define TESS_LANE_ASM 1
#else
#define TESS_LANE_ASM 0
#endif

// Up to three codes per entry: as many whole codes as the 11 bits of the
// index hold, one after the other, so that a lookup never consumes more
// than 11 bits.
void BuildLaneTable(const Entry* table, LaneEntry* lanes) {
  // Without branches: whether the second and third code fit varies from
  // entry to entry.
  for (uint32_t idx = 0; idx < kTableSize; ++idx) {
    const uint32_t c1 = table[idx], l1 = c1 & 0xFF;
    const uint32_t r2 = idx >> l1, c2 = table[r2], l2 = c2 & 0xFF;
    const uint32_t c3 = table[r2 >> l2], l3 = c3 & 0xFF;
    const uint32_t fit2 = 0u - uint32_t(l1 + l2 <= kMaxCodeLength);
    const uint32_t fit3 = fit2 & (0u - uint32_t(l1 + l2 + l3 <= kMaxCodeLength));
    lanes[idx] =
        (l1 + 64 + ((c1 >> 8) << 24)) + (fit2 & (l2 + 64 + ((c2 >> 8) << 16))) + (fit3 & (l3 + 64 + ((c3 >> 8) << 8)));
  }
}

constexpr size_t kLaneBytes = 2048;
// Iterations of the lane loop between interleaves.
constexpr size_t kLaneIterations = 64;

#if TESS_LANE_ASM
// k iterations of the lane loop in a fixed sequence of instructions, each
// three refills and then five lookups per stream. Left to itself the
// compiler keeps a stream's bits on the stack across lookups, which puts a
// store and a load on its lookup chain; here the nine values of the lookup
// chains stay in registers, and the stream pointers, used only by the
// refills, and the iteration count live in memory.
//
// A lookup chain is mask, load, shift. The load indexes the table by byte
// offset, which saves a cycle over a scaled index: the stream's bits sit
// two places up in their register (the two bits below hold stale bits that
// the mask drops), and the count is the position where the valid bits end,
// i.e. two more than their number. A refill then loads as many whole bytes
// as fit below bit 64, so that at least 55 bits are valid afterwards, enough
// for five lookups; the count may reach 64, which the lazy count keeps
// exact because a lookup follows every refill.
constexpr uint32_t kLaneAdvanceField = 6 | 2 << 8;  // bextr control: the 2 bits from bit 6
#define TESS_LANE_LOOKUP(b, c, q)   \
  "movq %[" b                       \
  "], %[i]\n\t"                     \
  "andl $0x1ffc, %k[i]\n\t"         \
  "movl (%[tab],%[i]), %k[e]\n\t"   \
  "shrx %[e], %[" b "], %[" b       \
  "]\n\t"                           \
  "subq %[e], %[" c                 \
  "]\n\t"                           \
  "movl %k[e], (%[" q               \
  "])\n\t"                          \
  "bextr %k[ctl], %k[e], %k[e]\n\t" \
  "subq %[e], %[" q "]\n\t"
// bits |= load << count; the bytes loaded: (64 - count) / 8, each adding 8
// to the count.
#define TESS_LANE_REFILL_FORWARD(b, c, p) \
  "movq %[" p                             \
  "], %[i]\n\t"                           \
  "shlx %[" c                             \
  "], (%[i]), %[e]\n\t"                   \
  "orq %[e], %[" b                        \
  "]\n\t"                                 \
  "movq %[" c                             \
  "], %[e]\n\t"                           \
  "negq %[e]\n\t"                         \
  "andl $56, %k[e]\n\t"                   \
  "andl $63, %k[" c                       \
  "]\n\t"                                 \
  "addq %[e], %[" c                       \
  "]\n\t"                                 \
  "shrl $3, %k[e]\n\t"                    \
  "addq %[e], %[" p "]\n\t"
#define TESS_LANE_REFILL_BACKWARD(b, c, p) \
  "movq %[" p                              \
  "], %[i]\n\t"                            \
  "movq -8(%[i]), %[e]\n\t"                \
  "bswapq %[e]\n\t"                        \
  "shlx %[" c                              \
  "], %[e], %[e]\n\t"                      \
  "orq %[e], %[" b                         \
  "]\n\t"                                  \
  "movq %[" c                              \
  "], %[e]\n\t"                            \
  "negq %[e]\n\t"                          \
  "andl $56, %k[e]\n\t"                    \
  "andl $63, %k[" c                        \
  "]\n\t"                                  \
  "addq %[e], %[" c                        \
  "]\n\t"                                  \
  "shrl $3, %k[e]\n\t"                     \
  "subq %[e], %[" p "]\n\t"
#define TESS_LANE_ROUND              \
  TESS_LANE_LOOKUP("b1", "c1", "q1") \
  TESS_LANE_LOOKUP("b2", "c2", "q2") \
  TESS_LANE_LOOKUP("b3", "c3", "q3")
#define TESS_LANE_ITERATIONS(k)                                                                                      \
  do {                                                                                                               \
    uint64_t e_, i_;                                                                                                 \
    __asm__ volatile("1:\n\t" TESS_LANE_REFILL_FORWARD("b1", "c1", "p1") TESS_LANE_REFILL_BACKWARD("b2", "c2", "p2") \
                         TESS_LANE_REFILL_FORWARD("b3", "c3", "p3")                                                  \
                             TESS_LANE_ROUND TESS_LANE_ROUND TESS_LANE_ROUND TESS_LANE_ROUND TESS_LANE_ROUND         \
                     "decq %[k]\n\t"                                                                                 \
                     "jnz 1b"                                                                                        \
                     : [b1] "+r"(s1.bits), [c1] "+r"(s1.count), [p1] "+m"(s1.p), [q1] "+r"(q1), [k] "+m"(k),         \
                       [b2] "+r"(s2.bits), [c2] "+r"(s2.count), [p2] "+m"(s2.p), [q2] "+r"(q2), [b3] "+r"(s3.bits),  \
                       [c3] "+r"(s3.count), [p3] "+m"(s3.p), [q3] "+r"(q3), [e] "=&r"(e_), [i] "=&r"(i_)             \
                     : [tab] "r"(lane_table), [ctl] "r"(kLaneAdvanceField)                                           \
                     : "cc", "memory");                                                                              \
  } while (0)
#else
#define TESS_HUFFMAN_LANE(s, q)                                \
  do {                                                         \
    const uint64_t e_ = lane_table[s.bits & (kTableSize - 1)]; \
    s.bits >>= e_ & 63;                                        \
    s.count -= int64_t(e_);                                    \
    Store32(q, uint32_t(e_));                                  \
    q -= (e_ >> 6) & 3;                                        \
  } while (0)
#define TESS_LANE_ITERATIONS(k)      \
  do {                               \
    RefillForward64Lazy(s1);         \
    RefillBackward64Lazy(s2);        \
    RefillForward64Lazy(s3);         \
    for (int r_ = 0; r_ < 5; ++r_) { \
      TESS_HUFFMAN_LANE(s1, q1);     \
      TESS_HUFFMAN_LANE(s2, q2);     \
      TESS_HUFFMAN_LANE(s3, q3);     \
    }                                \
  } while (--k)
#endif

// Output byte 16v + b of 48 comes from lane (16v + b) % 3, symbol
// (16v + b) / 3; a lane's 16 bytes hold its symbols newest first.
struct LaneMasks {
  alignas(16) uint8_t m[3][3][16];  // [output vector][lane][byte]
  constexpr LaneMasks() : m() {
    for (int v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 16; ++b) {
          const int p = 16 * v + b;
          m[v][k][b] = p % 3 == k ? uint8_t(15 - p / 3) : 0x80;
        }
  }
};
constexpr LaneMasks kLaneMasks;

// Symbols j .. j + 15 of a lane in the low half, j + 16 .. j + 31 in the
// high half.
TESS_CPU_AVX2 inline __m256i LoadLaneSymbols(const uint8_t* top, size_t j) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top - j - 16));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top - j - 32));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Interleaves the t oldest symbols of each lane (t a multiple of 16) into
// out[0 .. 3t): 96 output bytes per step, each 128-bit half of the vectors
// making 48 of them, and a last step of 48.
TESS_CPU_AVX2 inline void InterleaveLanes(uint8_t* out, const uint8_t* top1, const uint8_t* top2, const uint8_t* top3,
                                          size_t t) {
  __m256i mk[3][3];
  for (int v = 0; v < 3; ++v)
    for (int k = 0; k < 3; ++k)
      mk[v][k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kLaneMasks.m[v][k])));
  size_t j = 0;
  for (; j + 32 <= t; j += 32) {
    const __m256i a = LoadLaneSymbols(top1, j), b = LoadLaneSymbols(top2, j), c = LoadLaneSymbols(top3, j);
    __m256i x[3];
    for (int v = 0; v < 3; ++v)
      x[v] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, mk[v][0]), _mm256_shuffle_epi8(b, mk[v][1])),
                             _mm256_shuffle_epi8(c, mk[v][2]));
    uint8_t* o = out + 3 * j;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(x[0], x[1], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_permute2x128_si256(x[2], x[0], 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_permute2x128_si256(x[1], x[2], 0x31));
  }
  if (j < t) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top1 - j - 16));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top2 - j - 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top3 - j - 16));
    for (int v = 0; v < 3; ++v) {
      const __m128i x = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, _mm256_castsi256_si128(mk[v][0])),
                                                  _mm_shuffle_epi8(b, _mm256_castsi256_si128(mk[v][1]))),
                                     _mm_shuffle_epi8(c, _mm256_castsi256_si128(mk[v][2])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * j + 16 * v), x);
    }
  }
}

// A stream's lane and how many of its symbols are in the output.
struct LaneState {
  uint8_t* top;
  uint8_t* q;
  size_t emitted = 0;

  size_t Count() const { return size_t(top - 4 - q); }

  // Writes the lane's symbols to their places in the group's output (stream
  // k of the group owns bytes k, k + 3, ...) and empties it.
  void Drain(uint8_t* group_out, int k) {
    const size_t n = Count();
    uint8_t* o = group_out + 3 * emitted + size_t(k);
    for (size_t i = 0; i < n; ++i) o[3 * i] = top[-1 - ptrdiff_t(i)];
    emitted += n;
    q = top - 4;
  }

  // Drops the t oldest symbols, which are in the output now.
  void Consumed(size_t t) {
    std::memmove(q + 4 + t, q + 4, Count() - t);
    q += t;
    emitted += t;
  }
};

// Decodes a group by pairs through lanes, then finishes it one code at a
// time (PairGroup::Tail).
//
// The lanes are interleaved while the three streams have put the same
// number of symbols into the output. A stream whose codes are much shorter
// than another's (data with a period of three bytes) runs ahead; when its
// lane is half full it is drained into the output byte by byte, and from
// then on every lane is drained that way.
TESS_CPU_AVX2 inline bool DecodeGroupThroughLanes(const Group& g, const Entry* table, const LaneEntry* lane_table,
                                                  uint8_t (*lane)[kLaneBytes]) {
  LaneState l1{lane[0] + kLaneBytes, lane[0] + kLaneBytes - 4};
  LaneState l2{lane[1] + kLaneBytes, lane[1] + kLaneBytes - 4};
  LaneState l3{lane[2] + kLaneBytes, lane[2] + kLaneBytes - 4};
  uint8_t *q1 = l1.q, *q2 = l2.q, *q3 = l3.q;
  LsbBitStream s1 = g.s1, s2 = g.s2, s3 = g.s3;
#if TESS_LANE_ASM
  // The lookups index the table by byte offset (see TESS_LANE_LOOKUP): the
  // stream's bits sit two places up, and the count marks their end.
  for (LsbBitStream* s : {&s1, &s2, &s3}) s->bits <<= 2, s->count += 2;
#endif
  // Stream 3 has the fewest symbols, m / 3; the lane loop decodes no more
  // than that from any stream.
  const size_t n3 = size_t(g.out_end - g.op) / 3;
  bool in_step = true;  // the same number of symbols of each stream in the output
  for (;;) {
    // Up to 15 symbols per stream and iteration; input margins as in
    // PairGroup::Iterations.
    const size_t most = std::max({l1.Count(), l2.Count(), l3.Count()});
    const size_t done = std::max({l1.emitted + l1.Count(), l2.emitted + l2.Count(), l3.emitted + l3.Count()});
    const ptrdiff_t s1_left = g.s3_begin - s1.p, gap = s2.p - s3.p;
    if (s1_left < 8 || gap < 16 || done + 15 > n3) break;
    size_t k = std::min({kLaneIterations, (n3 - done) / 15, (kLaneBytes - 4 - most) / 15, size_t((s1_left - 8) / 7 + 1),
                         size_t((gap - 16) / 14 + 1)});
    TESS_LANE_ITERATIONS(k);
    l1.q = q1, l2.q = q2, l3.q = q3;
    const size_t t = std::min({l1.Count(), l2.Count(), l3.Count()}) & ~size_t(15);
    if (in_step && t > 0) {
      InterleaveLanes(g.op + 3 * l1.emitted, l1.top, l2.top, l3.top, t);
      l1.Consumed(t), l2.Consumed(t), l3.Consumed(t);
    }
    if (!in_step || std::max({l1.Count(), l2.Count(), l3.Count()}) > kLaneBytes / 2) {
      l1.Drain(g.op, 0), l2.Drain(g.op, 1), l3.Drain(g.op, 2);
      in_step = false;
    }
    q1 = l1.q, q2 = l2.q, q3 = l3.q;
  }
#if TESS_LANE_ASM
  for (LsbBitStream* s : {&s1, &s2, &s3}) s->bits >>= 2, s->count = (s->count & 63) - 2;
#endif
  // The lanes' remaining symbols go to the output; each stream then
  // continues from its own position.
  l1.Drain(g.op, 0), l2.Drain(g.op, 1), l3.Drain(g.op, 2);
  PairGroup p;
  p.t1 = {s1, g.op + 3 * l1.emitted};
  p.t2 = {s2, g.op + 3 * l2.emitted + 1};
  p.t3 = {s3, g.op + 3 * l3.emitted + 2};
  p.out_end = g.out_end;
  p.s1_begin = g.s1_begin;
  p.s3_begin = g.s3_begin;
  p.r_end = g.r_end;
  p.Tail(table);
  return p.StreamsMeetExactly();
}

#undef TESS_LANE_ITERATIONS
#undef TESS_LANE_ASM
#undef TESS_LANE_ROUND
#undef TESS_LANE_REFILL_BACKWARD
#undef TESS_LANE_REFILL_FORWARD
#undef TESS_LANE_LOOKUP
#undef TESS_HUFFMAN_LANE

#endif  // TESS_CPU_AVX2_PATH

// Sets up a group over [out, out_end) from region [r, r_end): the region
// must hold its 16-bit size a and the a bytes of stream 1.
bool InitGroup(Group& g, uint8_t* out, uint8_t* out_end, const uint8_t* r, const uint8_t* r_end) {
  const size_t a = LoadLE16(r);
  if (a > size_t(r_end - r) - 2) return false;
  g.Init(out, out_end, r, r_end, a);
  return true;
}

// The decode loops after the tables are built: by pairs when pairs is
// given, else one code per lookup. One body, compiled for the baseline and
// again for AVX2 and BMI2 (cpu_path.h), where shifts by a register count
// need neither the count register nor the flags.
inline bool DecodeGroups(Group* g, int groups, const Entry* table, const PairEntry* pairs) {
  if (pairs != nullptr) return DecodeGroupsByPairs(g, groups, table, pairs);
  if (groups == 1)
    DecodeGroupFast(g[0], table);
  else
    DecodeTwoGroupsFast(g[0], g[1], table);
  for (int i = 0; i < groups; ++i) {
    g[i].DecodeTail(table);
    if (!g[i].StreamsMeetExactly()) return false;
  }
  return true;
}

__attribute__((noinline)) bool DecodeGroupsBaseline(Group* g, int groups, const Entry* table, const PairEntry* pairs) {
  return DecodeGroups(g, groups, table, pairs);
}

#if TESS_CPU_AVX2_PATH
TESS_CPU_AVX2 __attribute__((noinline)) bool DecodeGroupsAvx2(Group* g, int groups, const Entry* table,
                                                              const PairEntry* pairs) {
  return DecodeGroups(g, groups, table, pairs);
}

TESS_CPU_AVX2 __attribute__((noinline)) bool DecodeGroupsThroughLanesAvx2(Group* g, int groups, const Entry* table) {
  alignas(64) LaneEntry lane_table[kTableSize];
  BuildLaneTable(table, lane_table);
  alignas(64) uint8_t lane[3][kLaneBytes];
  for (int i = 0; i < groups; ++i)
    if (!DecodeGroupThroughLanes(g[i], table, lane_table, lane)) return false;
  return true;
}
#endif

bool DecodeGroupsOnPath(Group* g, int groups, const Entry* table, const PairEntry* pairs) {
#if TESS_CPU_AVX2_PATH
  if (ProcessCpuPath() == CpuPath::kAvx2) return DecodeGroupsAvx2(g, groups, table, pairs);
#endif
  return DecodeGroupsBaseline(g, groups, table, pairs);
}

}  // namespace

// The header and the tables are built here; the decode loops run on the
// process's instruction-set variant (DecodeGroupsOnPath). On AMD Zen 2,
// where a shift by CL is a single micro-op, both variants decode at about
// the same speed (bench/array_decode_bench).
int32_t DecodeHuffmanArray(const uint8_t* src, const uint8_t* src_end, uint8_t* out, uint8_t* out_end, int groups) {
  CodeLengthHeader h;
  const int64_t header_size = ReadCodeLengthHeader(src, src_end, h);
  if (header_size < 0) return -1;
  const size_t payload_size = size_t(src_end - src);
  if (h.single >= 0) {
    if (size_t(header_size) != payload_size) return -1;
    std::memset(out, h.single, size_t(out_end - out));
    return int32_t(payload_size);
  }

  alignas(64) Entry table[kTableSize];
  static_assert(sizeof(table) == 4096, "one 2-byte entry per 11-bit index");
  if (!BuildDecodeTable(h, table)) return -1;

  const uint8_t* data = src + header_size;
  if (size_t(header_size) > payload_size) return -1;
  const size_t data_size = payload_size - size_t(header_size);

  Group g[2];
  if (groups == 1) {
    if (data_size < 3 || !InitGroup(g[0], out, out_end, data, src_end)) return -1;
  } else {
    // A 24-bit size b of the first region, which holds the group over the
    // first half of the output; the second region is the rest. Each must
    // hold its 16-bit size and at least 2 bytes behind it.
    if (data_size < 6) return -1;
    const size_t b = LoadLE24(data);
    const uint8_t* r1 = data + 3;
    if (b > data_size - 3) return -1;
    const uint8_t* r2 = r1 + b;
    if (b < 4 || size_t(src_end - r2) < 4) return -1;
    uint8_t* mid = out + size_t(out_end - out) / 2 + size_t(out_end - out) % 2;
    if (!InitGroup(g[0], out, mid, r1, r2) || !InitGroup(g[1], mid, out_end, r2, src_end)) return -1;
  }

  if (PairDecodingPays(h, size_t(out_end - out))) {
#if TESS_CPU_AVX2_PATH
    if (ProcessCpuPath() == CpuPath::kAvx2)
      return DecodeGroupsThroughLanesAvx2(g, groups, table) ? int32_t(payload_size) : -1;
#endif
    alignas(64) PairEntry pairs[kTableSize];
    BuildPairTable(h, table, pairs);
    return DecodeGroupsOnPath(g, groups, table, pairs) ? int32_t(payload_size) : -1;
  }
  return DecodeGroupsOnPath(g, groups, table, nullptr) ? int32_t(payload_size) : -1;
}

}  // namespace tess
