/*
 * Hand-builds byte streams in the codec's array formats for tests. Two bit writers carry every
 * bit-level part: one fills each byte from its top bit, the other from its bottom bit. Helpers
 * then wrap payloads in stored or coded array headers. The payload builders cover run-length
 * command streams, split and multi-array layouts, Huffman arrays with three forms of code-length
 * table, and tANS arrays with two forms of weight table and five interleaved states. Streams read
 * from the end are built forward and byte-reversed, and the pieces are joined with Concat.
 */
#include "support/array_writer.h"

#include <algorithm>
#include <cassert>
#include <numeric>

namespace tess_test {

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Index of the highest set bit: 1 gives 0, 12 gives 3. v must not be 0, for which __builtin_clz is
// undefined.
int FloorLog2(uint32_t v) { return 31 - __builtin_clz(v); }

namespace {

void PutLE16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutLE24(Bytes& b, uint32_t v) {
  PutLE16(b, v);
  b.push_back(uint8_t(v >> 16));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Maps 0, -1, 1, -2, 2 to 0, 1, 2, 3, 4, so small deltas of either sign get small codes.
uint32_t ZigZag(int32_t d) { return d >= 0 ? uint32_t(d) * 2 : uint32_t(-d) * 2 - 1; }

// Mirrors the low n bits: v = 6 (110) with n = 3 gives 3 (011).
uint32_t ReverseBits(uint32_t v, int n) {
  uint32_t r = 0;
  for (int i = 0; i < n; ++i) r |= ((v >> i) & 1) << (n - 1 - i);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bit writers.

void MsbBitWriter::Write(uint32_t value, int nbits) {
  // Bits go out from bit nbits - 1 down. A new zero byte starts whenever bits_ reaches a multiple
  // of 8, and each bit lands at position 7 - bits_ % 8, so a partial last byte is padded with low
  // zero bits.
  for (int i = nbits - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bits_ % 8));
    ++bits_;
  }
}

// zeros = 3 writes 0001.
void MsbBitWriter::WriteUnary(uint32_t zeros) {
  for (uint32_t i = 0; i < zeros; ++i) Write(0, 1);
  Write(1, 1);
}

Bytes MsbBitWriter::Finish() const { return bytes_; }

// The value's lowest bit goes first, filling each byte from bit 0 upward; unused high bits of the
// last byte stay 0.
void LsbBitWriter::Write(uint32_t value, int nbits) {
  for (int i = 0; i < nbits; ++i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= uint8_t(1 << (bits_ % 8));
    ++bits_;
  }
}

Bytes LsbBitWriter::Finish() const { return bytes_; }

// Streams the decoder reads from the end backward are written forward and then byte-reversed with
// this.
Bytes Reversed(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}

// ---------------------------------------------------------------------------
// Array headers.

Bytes StoredArray(const Bytes& data, HeaderForm form) {
  Bytes out;
  const uint32_t n = uint32_t(data.size());
  // Short form, for sizes up to 0xFFF: 0x80 with the size's bits 8 to 11, then its low byte, so 5
  // bytes give 80 05. Long form: three bytes holding the low 18 bits of the size, with the first
  // byte's top six bits clear.
  if (form == HeaderForm::kShort || (form == HeaderForm::kAuto && n <= 0xFFF)) {
    out = {uint8_t(0x80 | ((n >> 8) & 0xF)), uint8_t(n)};
  } else {
    out = {uint8_t((n >> 16) & 3), uint8_t(n >> 8), uint8_t(n)};
  }
  Append(out, data);
  return out;
}

Bytes CodedArray(uint8_t type, size_t decoded_size, const Bytes& payload, HeaderForm form) {
  const uint64_t coded = payload.size();
  const uint64_t decoded = decoded_size;
  // The 3-byte form keeps the coded size and decoded - coded - 1 in 10 bits each, so it needs
  // decoded > coded and both numbers at most 0x3FF.
  const bool fits_short = coded <= 0x3FF && decoded > coded && decoded - coded - 1 <= 0x3FF;
  Bytes out;
  if (form == HeaderForm::kShort || (form == HeaderForm::kAuto && fits_short)) {
    // Bit 23 set, type at bits 20 to 22: type 2, decoded 100, coded 40 gives 0x800000 | 2 << 20 |
    // 59 << 10 | 40 = 0xA0EC28.
    uint32_t v = 0x800000 | (uint32_t(type & 7) << 20) | (uint32_t((decoded - coded - 1) & 0x3FF) << 10) |
                 uint32_t(coded & 0x3FF);
    out = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  } else {
    // Five big-endian bytes with bit 39 clear: type at bits 36 to 38, then decoded - 1 and the
    // coded size in 18 bits each, both cut to 18 bits.
    uint64_t v = (uint64_t(type & 7) << 36) | (((decoded - 1) & 0x3FFFF) << 18) | (coded & 0x3FFFF);
    out = {uint8_t(v >> 32), uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  }
  Append(out, payload);
  return out;
}

// ---------------------------------------------------------------------------
// Run-length arrays.

RleWriter& RleWriter::Short(uint32_t run, const Bytes& literals) {
  // One byte: run times 16, plus 15 minus the literal count; run 2 with 3 literals gives 0x2C.
  commands_.push_back(uint8_t(run * 16 + 15 - literals.size()));
  Append(literals_, literals);
  return *this;
}

RleWriter& RleWriter::Medium(uint32_t run, const Bytes& literals) {
  // Run 5 with 3 literals gives v = 323 and bytes 11 43. EmitLiteralsAndRun keeps run below 128
  // and literals below 64, so the first byte stays within 0x10 to 0x2F.
  const uint32_t v = run * 64 + uint32_t(literals.size());
  commands_.push_back(uint8_t(0x10 + (v >> 8)));
  commands_.push_back(uint8_t(v));
  Append(literals_, literals);
  return *this;
}

// Command 1; the new fill byte itself goes to the literal side.
RleWriter& RleWriter::SetFill(uint8_t fill) {
  commands_.push_back(1);
  literals_.push_back(fill);
  return *this;
}

RleWriter& RleWriter::LongLiterals(const Bytes& literals) {
  // Counts 64-byte units, stored minus one as 2 plus the high bits and then a low byte; with at
  // most 0x700 units from EmitLiteralsAndRun, the first byte is 2 to 8.
  const uint32_t m = uint32_t(literals.size() / 64);
  commands_.push_back(uint8_t(2 + ((m - 1) >> 8)));
  commands_.push_back(uint8_t(m - 1));
  Append(literals_, literals);
  return *this;
}

RleWriter& RleWriter::LongRun(uint32_t m) {
  // m units of 128 fill bytes, stored as m - 1; for m up to 0x700 the first byte is 9 to 15.
  commands_.push_back(uint8_t(9 + ((m - 1) >> 8)));
  commands_.push_back(uint8_t(m - 1));
  return *this;
}

RleWriter& RleWriter::Raw(const Bytes& command_bytes, const Bytes& literals) {
  Append(commands_, command_bytes);
  Append(literals_, literals);
  return *this;
}

Bytes RleWriter::CommandStream() const {
  // Literals are read forward from the front and commands backward from the end, so the command
  // bytes are stored last-first.
  Bytes out = literals_;
  out.insert(out.end(), commands_.rbegin(), commands_.rend());
  return out;
}

// The command stream behind a single 0 byte.
Bytes RleWriter::Payload() const { return Concat({Bytes{0}, CommandStream()}); }

namespace {

// Literals, then `run` fill bytes, in as few commands as the forms allow.
void EmitLiteralsAndRun(RleWriter& w, const uint8_t* lits, size_t nlits, size_t run) {
  // Example: 200 literals and a run of 300 give LongLiterals of 192, then Medium with run 300 &
  // 127 = 44 and the last 8 literals, then LongRun(2) for the remaining 256.
  while (nlits >= 64) {
    size_t m = std::min<size_t>(nlits / 64, 0x700);
    w.LongLiterals(Bytes(lits, lits + m * 64));
    lits += m * 64;
    nlits -= m * 64;
  }
  const size_t run_lo = run & 127;
  // With no literals and no low run part, no Medium command is written.
  if (nlits || run_lo) w.Medium(uint32_t(run_lo), Bytes(lits, lits + nlits));
  for (size_t hi = run >> 7; hi > 0;) {
    size_t m = std::min<size_t>(hi, 0x700);
    w.LongRun(uint32_t(m));
    hi -= m;
  }
}

}  // namespace

Bytes RleCommandStreamFor(const Bytes& data) {
  RleWriter w;
  uint8_t fill = 0;
  size_t lit_start = 0, pos = 0;
  while (pos < data.size()) {
    size_t end = pos;
    while (end < data.size() && data[end] == data[pos]) ++end;
    const size_t run = end - pos;
    // A run becomes a command when it repeats the current fill at least 3 times or any byte at
    // least 8 times; shorter runs stay literal. Fill starts at 0, so zero runs need no SetFill.
    // Example: "ab" then ten 'c' gives SetFill('c') and a Medium with run 10 and literals "ab".
    if ((data[pos] == fill && run >= 3) || run >= 8) {
      if (data[pos] != fill) {
        fill = data[pos];
        w.SetFill(fill);
      }
      EmitLiteralsAndRun(w, data.data() + lit_start, pos - lit_start, run);
      lit_start = end;
    }
    pos = end;
  }
  // Trailing literals with no run; empty data yields an empty stream.
  EmitLiteralsAndRun(w, data.data() + lit_start, data.size() - lit_start, 0);
  return w.CommandStream();
}

// ---------------------------------------------------------------------------
// Split and multi-array layouts.

Bytes SplitPayload(const std::vector<Bytes>& sub_arrays) {
  // A count byte, so at most 255 sub-arrays, then the sub-arrays back to back.
  Bytes out{uint8_t(sub_arrays.size())};
  for (const Bytes& a : sub_arrays) Append(out, a);
  return out;
}

Bytes PlainMultiArray(const std::vector<Bytes>& arrays) {
  Bytes out{0x80};
  for (const Bytes& a : arrays) Append(out, a);
  return out;
}

Bytes LengthStreams(const std::vector<uint32_t>& lengths, const std::vector<uint8_t>& widths) {
  MsbBitWriter forward, backward;
  for (size_t i = 0; i < lengths.size(); ++i) {
    // A length in [2^w, 2^(w+1)) is stored as its offset above 2^w in w bits: 13 with width 3
    // writes 101, and width 0 means length 1 and writes nothing. Even entries go to the forward
    // stream, odd ones to the backward one.
    const uint32_t bits = lengths[i] - (1u << widths[i]);
    (i % 2 == 0 ? forward : backward).Write(bits, widths[i]);
  }
  return Concat({forward.Finish(), Reversed(backward.Finish())});
}

Bytes RawMultiArray(const std::vector<Bytes>& source_arrays, bool combined_index,
                    const std::vector<Bytes>& index_arrays, const Bytes& length_streams) {
  // 0x80 with the source count in the low bits, then a little-endian 16-bit word: bit 15 flags the
  // combined index and the low 14 bits give the byte size of the length streams.
  Bytes out{uint8_t(0x80 | source_arrays.size())};
  for (const Bytes& a : source_arrays) Append(out, a);
  PutLE16(out, (combined_index ? 0x8000u : 0u) | uint32_t(length_streams.size() & 0x3FFF));
  for (const Bytes& a : index_arrays) Append(out, a);
  Append(out, length_streams);
  return out;
}

Bytes MultiArrayPayload(const MultiArrayPlan& plan) {
  std::vector<Bytes> sources(plan.source_count);
  Bytes indexes, widths;
  std::vector<uint32_t> lengths;
  std::vector<uint8_t> length_widths;
  // Each output is cut into its intervals in order. Every interval's bytes go to its source,
  // numbered from 1, and it adds an index entry and a length of width floor(log2 length). A 0
  // index ends each output.
  for (size_t o = 0; o < plan.outputs.size(); ++o) {
    size_t pos = 0;
    for (const auto& iv : plan.intervals[o]) {
      const Bytes& out = plan.outputs[o];
      Append(sources[iv.source - 1], Bytes(out.begin() + pos, out.begin() + pos + iv.length));
      pos += iv.length;
      const uint8_t width = uint8_t(FloorLog2(iv.length));
      if (plan.combined_index) {
        // Width in the high nibble and source in the low one, so both must stay below 16.
        indexes.push_back(uint8_t(width << 4 | iv.source));
      } else {
        indexes.push_back(iv.source);
        widths.push_back(width);
      }
      lengths.push_back(iv.length);
      length_widths.push_back(width);
    }
    assert(pos == plan.outputs[o].size());
    indexes.push_back(0);
    if (plan.combined_index) {  // a terminator takes a length of width 0
      lengths.push_back(1);
      length_widths.push_back(0);
    }
  }
  std::vector<Bytes> source_arrays;
  // Source and index arrays go through plan.encode; the length streams are appended as built.
  for (const Bytes& s : sources) source_arrays.push_back(plan.encode(s));
  std::vector<Bytes> index_arrays{plan.encode(indexes)};
  if (!plan.combined_index) index_arrays.push_back(plan.encode(widths));
  return RawMultiArray(source_arrays, plan.combined_index, index_arrays, LengthStreams(lengths, length_widths));
}

// ---------------------------------------------------------------------------
// Huffman arrays.

CodeLengths HuffmanLengthsFor(const Bytes& data, int limit) {
  std::array<uint64_t, 256> count{};
  for (uint8_t b : data) ++count[b];
  struct Item {
    uint64_t weight;
    std::vector<uint8_t> symbols;
  };
  std::vector<Item> leaves;
  for (int s = 0; s < 256; ++s)
    if (count[s]) leaves.push_back({count[s], {uint8_t(s)}});
  // stable_sort keeps equal weights in increasing symbol order, which also fixes how ties fall in
  // the merges.
  std::stable_sort(leaves.begin(), leaves.end(), [](const Item& a, const Item& b) { return a.weight < b.weight; });
  CodeLengths lengths{};
  if (leaves.size() == 1) {
    lengths[leaves[0].symbols[0]] = 1;
    return lengths;
  }
  // Package-merge: each level merges the leaves with the pairs of the level
  // above; the first 2n - 2 items of the last level give the lengths.
  std::vector<Item> level = leaves;
  // limit - 1 package rounds; std::merge puts leaves before packages of equal weight. Example:
  // weights a 1, b 1, c 2 give package ab = 2 and level a, b, c, ab; the first 4 items give a and
  // b length 2 and c length 1.
  for (int l = 1; l < limit; ++l) {
    std::vector<Item> packages;
    for (size_t i = 0; i + 1 < level.size(); i += 2) {
      Item p{level[i].weight + level[i + 1].weight, level[i].symbols};
      p.symbols.insert(p.symbols.end(), level[i + 1].symbols.begin(), level[i + 1].symbols.end());
      packages.push_back(std::move(p));
    }
    std::vector<Item> merged;
    std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(), std::back_inserter(merged),
               [](const Item& a, const Item& b) { return a.weight < b.weight; });
    level = std::move(merged);
  }
  // Each appearance of a symbol among the first 2n - 2 items adds one to its length.
  for (size_t i = 0; i < 2 * leaves.size() - 2; ++i)
    for (uint8_t s : level[i].symbols) ++lengths[s];
  return lengths;
}

HuffmanCodes CanonicalCodes(const std::vector<std::pair<uint8_t, uint8_t>>& symbols) {
  HuffmanCodes codes;
  uint32_t next_entry = 0;  // in units of 2^-11
  // Codes go out by length, then in list order. Each code is the top l bits of the running
  // position, bit-reversed because the LSB writer emits low bits first. Lengths a 1, b 2, c 2 give
  // a = 0, b = 10 reversed to 01, and c = 11. Lengths above 11 get no code.
  for (int l = 1; l <= 11; ++l) {
    for (const auto& [sym, len] : symbols) {
      if (len != l) continue;
      codes.code[sym] = uint16_t(ReverseBits(next_entry >> (11 - l), l));
      codes.length[sym] = uint8_t(l);
      next_entry += 1u << (11 - l);
    }
  }
  return codes;
}

HuffmanCodes CanonicalCodes(const CodeLengths& lengths) {
  std::vector<std::pair<uint8_t, uint8_t>> symbols;
  for (int s = 0; s < 256; ++s)
    if (lengths[s]) symbols.push_back({uint8_t(s), lengths[s]});
  return CanonicalCodes(symbols);
}

void WriteHuffmanFormA(MsbBitWriter& w, const std::vector<std::pair<uint8_t, uint8_t>>& symbols, int width) {
  // Form A: tag 00 and the symbol count in 8 bits; a single symbol is then just its byte, with no
  // length.
  w.Write(0, 2);
  w.Write(uint32_t(symbols.size()), 8);
  if (symbols.size() == 1) {
    w.Write(symbols[0].first, 8);
    return;
  }
  if (width < 0) {
    int max_len = 1;
    for (const auto& p : symbols) max_len = std::max<int>(max_len, p.second);
    // The default width holds max length - 1: a maximum of 11 gives FloorLog2(10) + 1 = 4 bits,
    // and a maximum of 1 gives 0.
    width = max_len == 1 ? 0 : FloorLog2(uint32_t(max_len - 1)) + 1;
  }
  w.Write(uint32_t(width), 3);
  for (const auto& [sym, len] : symbols) {
    w.Write(sym, 8);
    w.Write(uint32_t(len - 1), width);
  }
}

namespace {

// Writes v (2 to 511) with its length in leading zeros: z zeros, then v in
// z + 2 bits, z = floor(log2(v)) - 1.
void WriteGamma(MsbBitWriter& w, uint32_t v) {
  // v = 5: z = 1, written as 0101, one zero then 101.
  const int z = FloorLog2(v) - 1;
  w.Write(v, 2 * z + 2);
}

// The Rice-coded length deltas of form B for the present symbols in
// increasing order, or the bit count with parameter k (-1 when a prefix
// would exceed 20 >> k).
int64_t FormBDeltaBits(const CodeLengths& lengths, int k, MsbBitWriter* w, int from, int to, uint32_t* avg) {
  int64_t bits = 0;
  for (int s = from; s < to; ++s) {
    if (!lengths[s]) continue;
    // The prediction is avg / 4 rounded, avg being a running length times 4. Avg 32 predicts 8;
    // length 6 gives d = -2 and v = 3, which with k = 1 is prefix 1 and 3 bits in all. Avg then
    // becomes 6 + 24 = 30.
    const int32_t d = int32_t(lengths[s]) - int32_t((*avg + 2) >> 2);
    const uint32_t v = ZigZag(d);
    const uint32_t u = v >> k;
    if (u > uint32_t(20 >> k)) return -1;
    bits += u + 1 + k;
    if (w) {
      w->WriteUnary(u);
      w->Write(v & ((1u << k) - 1), k);
    }
    *avg = lengths[s] + ((*avg * 3 + 2) >> 2);
  }
  return bits;
}

}  // namespace

void WriteHuffmanFormB(MsbBitWriter& w, const CodeLengths& lengths, int k) {
  // Without k, each k from 0 to 3 is costed from the same start avg of 32 and the cheapest is
  // taken, the lower k on ties; a k with an over-long prefix is skipped.
  if (k < 0) {
    int64_t best = -1;
    for (int kk = 0; kk < 4; ++kk) {
      uint32_t avg = 32;
      int64_t bits = FormBDeltaBits(lengths, kk, nullptr, 0, 256, &avg);
      if (bits >= 0 && (best < 0 || bits < best)) best = bits, k = kk;
    }
  }
  w.Write(1, 2);  // 0 1: form B
  w.Write(uint32_t(k), 2);
  // Whether symbol 0 is present decides if the first run is of present or absent symbols.
  w.Write(lengths[0] ? 1 : 0, 1);
  uint32_t avg = 32;
  int s = 0;
  bool run = lengths[0] != 0;
  while (s < 256) {
    int e = s;
    while (e < 256 && (lengths[e] != 0) == run) ++e;
    // Each run length plus 1 (2 to 257) is gamma-coded. Only present runs carry their deltas, and
    // avg carries over between runs.
    WriteGamma(w, uint32_t(e - s + 1));
    if (run) FormBDeltaBits(lengths, k, &w, s, e, &avg);
    s = e;
    run = !run;
  }
}

namespace {

// The run list shared by Huffman form C and the tANS run form: the start of
// the first present symbol (when above 0), then a run of present symbols
// and a gap of absent ones for every run but the last. Each entry is a
// unary prefix and value bits.
struct RunEntry {
  uint32_t prefix;
  uint32_t value;
  int value_bits;
};

// The first present symbol s, when above 0, is stored as s + 1 with z = floor(log2(s + 1)) - 1
// prefix zeros and z + 1 value bits: s = 5 gives prefix 1 and value 6 - 4 = 2 in 2 bits.
std::vector<RunEntry> RunEntries(const std::vector<bool>& present) {
  std::vector<RunEntry> entries;
  int s = 0;
  while (s < 256 && !present[s]) ++s;
  if (s > 0) {
    const int z = FloorLog2(uint32_t(s + 1)) - 1;
    entries.push_back({uint32_t(z), uint32_t(s + 1 - (2 << z)), z + 1});
  }
  for (;;) {
    int e = s;
    while (e < 256 && present[e]) ++e;
    int g = e;
    while (g < 256 && !present[g]) ++g;
    if (g == 256) break;  // the last run is implied
    const int r = e - s;
    const int zr = FloorLog2(uint32_t(r));
    // A run r is stored as floor(log2 r) and the bits below its top bit, so r = 1 is prefix 0 with
    // no value bits. Gaps use the s + 1 scheme.
    entries.push_back({uint32_t(zr), uint32_t(r - (1 << zr)), zr});
    const int gap = g - e;
    const int zg = FloorLog2(uint32_t(gap + 1)) - 1;
    entries.push_back({uint32_t(zg), uint32_t(gap + 1 - (2 << zg)), zg + 1});
    s = g;
  }
  return entries;
}

// The number of run entries as a truncated binary number over
// 0 to 2 * min(n, 257 - n) - 1; nothing when all 256 symbols are present.
void WriteRunCount(MsbBitWriter& w, uint32_t n, uint32_t c) {
  if (n == 256) return;
  // n = 3: m2 = 6, l = 3, t = 2, so counts 0 and 1 take 2 bits, and 2 to 5 go out as 4 to 7 in 3
  // bits.
  const uint32_t m2 = 2 * std::min(n, 257 - n);
  const int l = FloorLog2(m2 - 1) + 1;
  const uint32_t t = (1u << l) - m2;
  if (c < t)
    w.Write(c, l - 1);
  else
    w.Write(c + t, l);
}

}  // namespace

void WriteHuffmanFormC(MsbBitWriter& w, const CodeLengths& lengths, int k) {
  std::vector<bool> present(256);
  std::vector<uint32_t> v;
  uint32_t avg = 30;
  for (int s = 0; s < 256; ++s) {
    if (!lengths[s]) continue;
    present[s] = true;
    // Predicts avg / 4 + 1, and avg gathers the deltas: avg 30 predicts 8, so length 9 gives d =
    // 1, v = 2 and avg 31.
    const int32_t d = int32_t(lengths[s]) - int32_t(avg >> 2) - 1;
    v.push_back(ZigZag(d));
    avg += uint32_t(d);
  }
  // k is chosen over 0 to 3 by plain Rice cost, with no prefix limit.
  if (k < 0) {
    int64_t best = -1;
    for (int kk = 0; kk < 4; ++kk) {
      int64_t bits = 0;
      for (uint32_t x : v) bits += (x >> kk) + 1 + kk;
      if (best < 0 || bits < best) best = bits, k = kk;
    }
  }
  const std::vector<RunEntry> entries = RunEntries(present);
  const uint32_t n = uint32_t(v.size());
  w.Write(2, 2);  // 1 0: form C
  w.Write(uint32_t(k), 2);
  w.Write(n - 1, 8);
  WriteRunCount(w, n, uint32_t(entries.size()));
  // All unary parts come first, deltas then run entries, followed by all value bits in the same
  // order.
  for (uint32_t x : v) w.WriteUnary(x >> k);
  for (const RunEntry& e : entries) w.WriteUnary(e.prefix);
  for (uint32_t x : v) w.Write(x & ((1u << k) - 1), k);
  for (const RunEntry& e : entries) w.Write(e.value, e.value_bits);
}

Bytes HuffmanGroup(const uint8_t* data, size_t n, const HuffmanCodes& codes) {
  LsbBitWriter streams[3];
  // Symbols are dealt round robin to three LSB streams by j % 3.
  for (size_t j = 0; j < n; ++j) streams[j % 3].Write(codes.code[data[j]], codes.length[data[j]]);
  const Bytes s1 = streams[0].Finish();
  Bytes out;
  PutLE16(out, uint32_t(s1.size()));
  // Layout: the little-endian 16-bit size of stream 0, then stream 0, then stream 2, then stream 1
  // reversed for reading from the end.
  return Concat({out, s1, streams[2].Finish(), Reversed(streams[1].Finish())});
}

Bytes HuffmanStreams(const Bytes& data, const HuffmanCodes& codes, int groups) {
  if (groups == 1) return HuffmanGroup(data.data(), data.size(), codes);
  // The first half takes the odd byte, so 7 bytes split 4 and 3; a little-endian 24-bit size of
  // the first group leads.
  const size_t half = (data.size() + 1) / 2;
  const Bytes g1 = HuffmanGroup(data.data(), half, codes);
  const Bytes g2 = HuffmanGroup(data.data() + half, data.size() - half, codes);
  Bytes out;
  PutLE24(out, uint32_t(g1.size()));
  return Concat({out, g1, g2});
}

Bytes HuffmanPayload(const Bytes& data, LengthForm form, int groups) {
  return HuffmanPayload(data, HuffmanLengthsFor(data), form, groups);
}

Bytes HuffmanPayload(const Bytes& data, const CodeLengths& lengths, LengthForm form, int groups) {
  std::vector<std::pair<uint8_t, uint8_t>> symbols;
  for (int s = 0; s < 256; ++s)
    if (lengths[s]) symbols.push_back({uint8_t(s), lengths[s]});
  MsbBitWriter w;
  switch (form) {
    case LengthForm::kA: WriteHuffmanFormA(w, symbols); break;
    case LengthForm::kB: WriteHuffmanFormB(w, lengths); break;
    case LengthForm::kC: WriteHuffmanFormC(w, lengths); break;
  }
  // A single-symbol table already determines every byte, so no bit streams follow.
  if (symbols.size() == 1) return w.Finish();
  return Concat({w.Finish(), HuffmanStreams(data, CanonicalCodes(lengths), groups)});
}

// ---------------------------------------------------------------------------
// tANS arrays.

TansWeights TansWeightsFor(const Bytes& data, int log2_l) {
  const uint32_t l = 1u << log2_l;
  // The last five bytes are left out of the counts; TansStreams uses them to seed its five states.
  const size_t n = data.size() - 5;
  std::array<uint64_t, 256> count{};
  for (size_t i = 0; i < n; ++i) ++count[data[i]];
  TansWeights w{};
  uint32_t sum = 0;
  int top = 0;
  for (int s = 0; s < 256; ++s) {
    if (!count[s]) continue;
    // Scales each count to sum L, with at least 1 for a present symbol: with L = 256 and counts 7
    // and 3 of 10, this gives 179 and 76.
    w[s] = std::max<uint32_t>(1, uint32_t(count[s] * l / n));
    sum += w[s];
    if (count[s] > count[top]) top = s;
  }
  // Settle the rounding on the most frequent symbols.
  while (sum < l) ++w[top], ++sum;
  // A shortfall goes to the top count (180 and 76 above). An excess is taken one at a time from
  // the largest weight, the lowest symbol on ties.
  while (sum > l) {
    int big = int(std::max_element(w.begin(), w.end()) - w.begin());
    --w[big];
    --sum;
  }
  return w;
}

std::vector<TansEntry> TansTable(const TansWeights& weights, int log2_l) {
  const uint32_t l = 1u << log2_l;
  std::vector<TansEntry> table(l);
  uint32_t ones = 0;
  for (uint32_t w : weights) ones += (w == 1);
  // Weight-1 symbols take the last slots, from r upward, each reading log2_l bits with base 0. The
  // r other slots form four contiguous lanes, the first r & 3 lanes one slot longer: r = 10 gives
  // 3, 3, 2, 2.
  const uint32_t r = l - ones, q = r >> 2, rem = r & 3;
  const uint32_t lane_size[4] = {q + (rem >= 1), q + (rem >= 2), q + (rem == 3), q};
  uint32_t lane_next[4];
  lane_next[0] = 0;
  for (int i = 1; i < 4; ++i) lane_next[i] = lane_next[i - 1] + lane_size[i - 1];
  uint32_t single = r, cum = 0;
  for (int s = 0; s < 256; ++s) {
    const uint32_t w = weights[s];
    if (w == 1) table[single++] = {uint8_t(s), uint8_t(log2_l), 0};
    if (w < 2) continue;
    // Deal the w entries over the lanes from lane cum mod 4; then give them
    // the values w .. 2w-1 lane by lane.
    std::vector<uint32_t> slots[4];
    // Slot i of a symbol goes to lane (cum + i) & 3, so each symbol continues the rotation where
    // the previous one stopped.
    for (uint32_t i = 0; i < w; ++i) {
      const uint32_t lane = (cum + i) & 3;
      slots[lane].push_back(lane_next[lane]++);
    }
    uint32_t x = w;
    for (int lane = 0; lane < 4; ++lane) {
      for (uint32_t slot : slots[lane]) {
        // Value x reads log2_l - floor(log2 x) bits over base (x << nbits) - L. With L = 256 and w
        // = 3: x = 3 gives 7 bits and base 128, x = 4 gives 6 bits and base 0, and x = 5 gives 6
        // bits and base 64.
        const int nbits = log2_l - FloorLog2(x);
        table[slot] = {uint8_t(s), uint8_t(nbits), uint16_t((x << nbits) - l)};
        ++x;
      }
    }
    cum += w;
  }
  return table;
}

void WriteTansSparse(MsbBitWriter& w, const TansWeights& weights, int log2_l) {
  std::vector<std::pair<uint32_t, uint8_t>> by_weight;
  for (int s = 0; s < 256; ++s)
    if (weights[s]) by_weight.push_back({weights[s], uint8_t(s)});
  std::sort(by_weight.begin(), by_weight.end());
  // Sorted by weight, then symbol. Every symbol but the heaviest is written with its weight's rise
  // over the previous one; the heaviest's weight follows from the sum L. Width is the bit count of
  // the largest rise, at least 1.
  const size_t c = by_weight.size() - 1;
  int width = 1;
  for (size_t i = 0, prev = 0; i < c; prev = by_weight[i].first, ++i) {
    const uint32_t delta = by_weight[i].first - uint32_t(prev);
    if (delta) width = std::max(width, FloorLog2(delta) + 1);
  }
  w.Write(0, 1);
  // Header: bit 0, entries minus one in 3 bits, then width in FloorLog2(log2_l) + 1 bits. Weights
  // 1, 3 and 252 give two entries, rises 1 and 2, and width 2.
  w.Write(uint32_t(c - 1), 3);
  w.Write(uint32_t(width), FloorLog2(uint32_t(log2_l)) + 1);
  for (size_t i = 0, prev = 0; i < c; prev = by_weight[i].first, ++i) {
    w.Write(by_weight[i].second, 8);
    w.Write(by_weight[i].first - uint32_t(prev), width);
  }
  w.Write(by_weight.back().second, 8);
}

void WriteTansRuns(MsbBitWriter& w, const TansWeights& weights, int k) {
  std::vector<bool> present(256);
  std::vector<uint32_t> v;
  uint32_t avg = 6;
  for (int s = 0; s < 256; ++s) {
    if (!weights[s]) continue;
    present[s] = true;
    const int32_t x = int32_t(weights[s]) - 1, c = int32_t(avg >> 2);
    // x = weight - 1 is compared against c = avg / 4. An x up to 2c is stored as zigzag(x - c),
    // covering 0 to 2c; a larger x is stored as itself, so the two never collide. Weight 3 at the
    // start (avg 6, c = 1) gives x = 2, stored as 2, and avg becomes 7.
    v.push_back(x > 2 * c ? uint32_t(x) : ZigZag(x - c));
    avg += uint32_t(std::min(x, 2 * c) - c);
  }
  // Each value costs unary h = floor(log2((x >> k) + 1)), then x + 2^k in k + h bits with its top
  // 1 dropped: k = 0, x = 2 gives h = 1, unary 01 and the single bit 1.
  auto width = [](uint32_t x, int kk) { return FloorLog2((x >> kk) + 1); };
  if (k < 0) {
    int64_t best = -1;
    // Tries k from 0 to 7 by total cost k + 2h + 1, skipping any k that would need more than 15
    // value bits.
    for (int kk = 0; kk < 8; ++kk) {
      int64_t bits = 0;
      bool ok = true;
      for (uint32_t x : v) {
        bits += kk + 2 * width(x, kk) + 1;
        ok = ok && kk + width(x, kk) <= 15;
      }
      if (ok && (best < 0 || bits < best)) best = bits, k = kk;
    }
  }
  const std::vector<RunEntry> entries = RunEntries(present);
  const uint32_t n = uint32_t(v.size());
  // Header: bit 1, k in 3 bits, count - 1. Then come the value prefixes, run prefixes, run values
  // and value bits; here the run values come before the weights' bits.
  w.Write(1, 1);
  w.Write(uint32_t(k), 3);
  w.Write(n - 1, 8);
  WriteRunCount(w, n, uint32_t(entries.size()));
  for (uint32_t x : v) w.WriteUnary(uint32_t(width(x, k)));
  for (const RunEntry& e : entries) w.WriteUnary(e.prefix);
  for (const RunEntry& e : entries) w.Write(e.value, e.value_bits);
  for (uint32_t x : v) w.Write(x + (1u << k), k + width(x, k));  // the low h bits
}

Bytes TansStreams(const Bytes& data, const TansWeights& weights, int log2_l) {
  // The encoder's view of the slot spread: quarters of the non-singleton
  // slots, each symbol taking ((pos - k - 1) & 3) + f) >> 2 slots of quarter
  // k; its state list is its slots, quarter 0 first. States are slot + L.
  const uint32_t l = 1u << log2_l;
  uint32_t ones = 0;
  for (uint32_t f : weights) ones += (f == 1);
  // Same lane sizes as TansTable: next[k] starts each lane, and the first d & 3 lanes are a slot
  // longer.
  const uint32_t d = l - ones, q = d >> 2;
  uint32_t next[4];
  next[0] = 0;
  next[1] = q + ((d & 3) != 0);
  next[2] = next[1] + q + ((d & 2) != 0);
  next[3] = next[2] + q + ((d & 3) == 3);
  std::vector<std::vector<uint32_t>> states(256);
  uint32_t single = d, pos = 0;
  for (int s = 0; s < 256; ++s) {
    const uint32_t f = weights[s];
    if (f == 1) states[s].push_back(l + single++);
    if (f < 2) continue;
    for (uint32_t k = 0; k < 4; ++k) {
      // take counts the i in [0, f) with (pos + i) & 3 == k, matching TansTable's dealing. Listing
      // lane 0 first gives the same order as the values f to 2f - 1, so states[s][x - f] inverts
      // the table.
      const uint32_t take = (((pos - k - 1) & 3) + f) >> 2;
      for (uint32_t i = 0; i < take; ++i) states[s].push_back(l + next[k]++);
    }
    pos += f;
  }

  // Encode backwards: position j is coded with state j mod 5; the bits it
  // writes are the ones the decoder reads at j.
  const size_t n = data.size() - 5;
  uint32_t x[5];
  // The five final bytes seed the states as L + byte; they are not coded as symbols.
  for (int i = 0; i < 5; ++i) x[i] = l + data[n + i];
  std::vector<std::pair<uint32_t, int>> bits(n);
  for (size_t j = n; j-- > 0;) {
    const uint8_t s = data[j];
    const uint32_t f = weights[s];
    assert(f > 0);
    uint32_t& st = x[j % 5];
    int nbits;
    // Weight 1 always shifts out log2_l bits. Otherwise nbits brings st into [f, 2f): L = 256, f =
    // 3 gives shift 6, so st = 400 needs 7 bits (400 >> 7 = 3) and st = 300 needs six (300 >> 6 =
    // 4).
    if (f == 1) {
      nbits = log2_l;
    } else {
      const int shift = log2_l - FloorLog2(f - 1) - 1;
      nbits = shift + (st >= (2 * f << shift));
    }
    bits[j] = {st & ((1u << nbits) - 1), nbits};
    // The next state is the slot for value st >> nbits, plus L.
    st = states[s][(st >> nbits) - f];
  }

  LsbBitWriter fwd, bwd;
  // The final states go out first, minus L, alternating forward and backward: states 0, 2 and 4
  // forward, 1 and 3 backward.
  fwd.Write(x[0] - l, log2_l);
  bwd.Write(x[1] - l, log2_l);
  fwd.Write(x[2] - l, log2_l);
  bwd.Write(x[3] - l, log2_l);
  fwd.Write(x[4] - l, log2_l);
  // Positions go in blocks of five: 0 to 4 forward, 5 to 9 backward, and so on.
  for (size_t j = 0; j < n; ++j) (j % 10 < 5 ? fwd : bwd).Write(bits[j].first, bits[j].second);
  return Concat({fwd.Finish(), Reversed(bwd.Finish())});
}

Bytes TansPayload(const Bytes& data, const TansWeights& weights, int log2_l, WeightForm form) {
  MsbBitWriter w;
  // Header: bit 0, then log2_l - 8 in 2 bits, so log2_l is 8 to 11. The weight table's last byte
  // is zero-padded before the streams start.
  w.Write(0, 1);
  w.Write(uint32_t(log2_l - 8), 2);
  if (form == WeightForm::kSparse)
    WriteTansSparse(w, weights, log2_l);
  else
    WriteTansRuns(w, weights);
  return Concat({w.Finish(), TansStreams(data, weights, log2_l)});
}

}  // namespace tess_test
