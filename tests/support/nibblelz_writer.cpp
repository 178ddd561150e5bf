/*
 * Turns a list of literal and match decisions into a NibbleLZ quantum payload. Quantum walks the
 * decisions in order, emits each one as rANS operations through adaptive symbol and bit models
 * that it updates as it goes, and appends the bytes each decision produces to the kept output.
 * EncodeOps then runs those operations backwards through two alternating 64-bit states and writes
 * the final states followed by the 32-bit words spilled along the way. The models and output live
 * in the writer's State from one quantum to the next, and a payload that is not smaller than
 * max_payload rolls both back. RandomNibbleLzOps and NibbleLzStream build decision lists, the
 * latter through a greedy parse over GreedyMatcher.
 */
#include "support/nibblelz_writer.h"

#include <algorithm>
#include <stdexcept>

#include "support/greedy_matcher.h"
#include "support/random_ops.h"

namespace tess_test {
namespace {

void Require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

// One rANS operation: the slot [start, start + freq) on a scale of 2^bits.
// Raw bits are a slot of width 1.
struct RansOp {
  uint32_t start, freq, bits;
};

// An adaptive distribution over 16 or 8 symbols, 15-bit scale.
struct SymModel {
  int n = 16;
  // c[j] is the low end of symbol j's slot and c[n] is the scale, 32768; 17 entries cover the
  // 16-symbol case.
  int32_t c[17] = {};
  void Reset(int symbols) {
    n = symbols;
    // For example, 16 symbols start with slots 2048 wide and 8 symbols with slots 4096 wide.
    for (int j = 0; j <= n; ++j) c[j] = 32768 * j / n;
  }
};

void Sym(std::vector<RansOp>& ops, SymModel& m, uint32_t s) {
  Require(s < uint32_t(m.n), "symbol out of range");
  // The operation uses the bounds from before this symbol's update, which are the bounds the
  // decoder holds when it reads the symbol.
  ops.push_back({uint32_t(m.c[s]), uint32_t(m.c[s + 1] - m.c[s]), 15});
  // Symbols above s move towards the top, the others towards 8 apart.
  const int32_t top = m.n == 16 ? 32729 : 32741;
  for (int j = 0; j < m.n; ++j) {
    int32_t target = j > int(s) ? top + 8 * j : 8 * j;
    // Each bound below c[n] moves 1/128 of its distance towards its target, with an arithmetic
    // shift. c[n] is never touched, so the scale stays 32768.
    m.c[j] += (target - m.c[j]) >> 7;
  }
}

// Adaptive bit: p is the probability of 0 on a scale of 2^bits.
void Bit(std::vector<RansOp>& ops, int32_t& p, int bits, int rate, uint32_t bit) {
  const int32_t one = int32_t(1) << bits;
  if (bit == 0) {
    ops.push_back({0, uint32_t(p), uint32_t(bits)});
    // p moves 1/2^rate of the way towards the end that was just coded.
    p += (one - p) >> rate;
  } else {
    ops.push_back({uint32_t(p), uint32_t(one - p), uint32_t(bits)});
    p -= p >> rate;
  }
}
// is_match starts at 4096, which is one half on its 13-bit scale; the 14-bit bits start at 8192,
// also one half.
void IsMatchBit(std::vector<RansOp>& ops, int32_t& p, uint32_t bit) { Bit(ops, p, 13, 5, bit); }
void SelectBit(std::vector<RansOp>& ops, int32_t& p, uint32_t bit) { Bit(ops, p, 14, 4, bit); }
void DistanceBit(std::vector<RansOp>& ops, int32_t& p, uint32_t bit) { Bit(ops, p, 14, 6, bit); }

void Raw(std::vector<RansOp>& ops, uint32_t n, uint32_t v) {
  Require(n <= 28 && uint64_t(v) < (uint64_t(1) << n), "raw value does not fit");
  // A slot of width 1 on a scale of 2^n: encoding multiplies the state by 2^n and adds v.
  ops.push_back({v, 1, n});
}

struct Models {
  // There is one set of 48 per pos & 3. Models 0-15 code the high nibble, chosen by the match
  // byte's high nibble. Models 16-31 code the low nibble when the high nibbles agree, and models
  // 32-47 code it otherwise, chosen by the literal's own high nibble.
  SymModel literal[4][48];
  // Both match_type and is_match are indexed by pos & 7 plus 8 times the state (0-11).
  SymModel match_type[96];
  SymModel long_recent_length[6];
  SymModel long_length[6];
  SymModel short_recent_length[4][4];
  SymModel medium_length;
  SymModel short_high[2];
  // The first index is len - 3 of a type-1 match. Each second array holds both b1 values at a
  // stride of 16; the long arrays use a stride of 31.
  int32_t short_first[2][16];
  int32_t short_second[2][32];
  SymModel long_high[2];
  int32_t long_first[31];
  int32_t long_second[62];
  SymModel low_sym[2][2];  // [high part non-zero][low bit]
  int32_t low_bit[2];
  int32_t is_match[96];
  // Indexed by 4 * state + (pos & 3).
  int32_t length_select[48];
  uint32_t recent[4];

  void Reset() {
    for (auto& set : literal)
      for (auto& m : set) m.Reset(16);
    for (auto& m : match_type) m.Reset(16);
    for (auto& m : long_recent_length) m.Reset(16);
    for (auto& m : long_length) m.Reset(16);
    for (auto& row : short_recent_length)
      for (auto& m : row) m.Reset(8);
    medium_length.Reset(8);
    for (auto& m : short_high) m.Reset(16);
    for (auto& m : long_high) m.Reset(16);
    for (auto& row : low_sym)
      for (auto& m : row) m.Reset(16);
    std::fill(&short_first[0][0], &short_first[0][0] + 32, 8192);
    std::fill(&short_second[0][0], &short_second[0][0] + 64, 8192);
    std::fill(std::begin(long_first), std::end(long_first), 8192);
    std::fill(std::begin(long_second), std::end(long_second), 8192);
    std::fill(std::begin(low_bit), std::end(low_bit), 8192);
    std::fill(std::begin(is_match), std::end(is_match), 4096);
    std::fill(std::begin(length_select), std::end(length_select), 8192);
    std::fill(std::begin(recent), std::end(recent), 1u);
  }
};

// The state after a literal: states 0-3 go to 0, 4-9 go to 0-5, and 10 and 11 go to 4 and 5.
constexpr uint32_t kLiteralNext[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};

void MoveToFront(uint32_t* recent, uint32_t k) {
  uint32_t d = recent[k];
  // For example, with k = 2, {a, b, c, d} becomes {c, a, b, d}.
  std::copy_backward(recent, recent + k, recent + k + 1);
  recent[0] = d;
}

void PushRecent(uint32_t* recent, uint32_t d) {
  // recent[3] is dropped.
  std::copy_backward(recent, recent + 3, recent + 4);
  recent[0] = d;
}

void AdjustAtQuantumStart(uint32_t* recent) {
  // For example, {0xC000, 0x20, 7, 1} becomes {0x20, 0xC000, 7, 1}. When all four are at least
  // 0xC000, 4 is pushed instead.
  if (recent[0] < 0xC000) return;
  for (uint32_t k = 1; k < 4; ++k)
    if (recent[k] < 0xC000) return MoveToFront(recent, k);
  PushRecent(recent, 4);
}

// The match byte is the byte at the most recent distance. Its high nibble picks the model for the
// literal's high nibble, and the low-nibble model depends on whether the two high nibbles agree.
void EmitLiteral(std::vector<RansOp>& ops, SymModel* set, uint8_t match_byte, uint8_t b) {
  const uint32_t high = b >> 4, match_high = match_byte >> 4;
  Sym(ops, set[match_high], high);
  Sym(ops, high == match_high ? set[16 + (match_byte & 15)] : set[32 + high], b & 15);
}

// Value v of a six-model length set: below 12 one symbol; else the symbol
// 12 + (v & 3), an exponent e and e's raw bits over its base.
void EmitLength(std::vector<RansOp>& ops, SymModel* set, uint32_t v, size_t pos) {
  if (v < 12) return Sym(ops, set[pos & 3], v);
  // Since 12 is a multiple of 4, w equals (v - 12) >> 2. For example, v = 30 gives s = 14 and w =
  // 4.
  const uint32_t s = 12 + (v & 3);
  const uint32_t w = (v - s) / 4;
  uint32_t e = 0, n = 0, base = 0;
  if (w > 0) {
    for (e = 1;; ++e) {
      n = (e - 1) >> 1;
      base = ((2 + ((e - 1) & 1)) << n) - 1;
      // Exponent e covers w in [base, base + 2^n): e = 1 covers 1, e = 2 covers 2, e = 3 covers
      // 3-4, e = 4 covers 5-6, e = 5 covers 7-10. So v = 30 takes e = 3 and one raw bit of 1.
      if (w < base + (1u << n)) break;
    }
  }
  Require(e <= 30, "length too long");
  Sym(ops, set[pos & 3], s);
  // Exponents 15-30 are written as 15 followed by the excess in set[5].
  if (e >= 15) {
    Sym(ops, set[4], 15);
    Sym(ops, set[5], e - 15);
  } else {
    Sym(ops, set[4], e);
  }
  Raw(ops, n, w - base);
}

uint32_t BitWidth(uint64_t v) { return v == 0 ? 0 : 64 - uint32_t(__builtin_clzll(v)); }

// The bits of a high part h after its symbol a = bit width of h + 1, minus 1.
void EmitHighBits(std::vector<RansOp>& ops, uint64_t h, int32_t* first, int32_t* second, uint32_t stride) {
  const uint64_t v = h + 1;
  const uint32_t a = BitWidth(v) - 1;
  if (a == 0) return;
  if (a == 1) return DistanceBit(ops, first[0], uint32_t(v - 2));
  // For example, h = 12 gives v = 1101b and a = 3. Then top = 110b, b1 = 1 goes through first[2],
  // b2 = 0 through second[stride + 2], and one raw bit of 1 follows.
  const uint32_t top = uint32_t(v >> (a - 2));  // 1 b1 b2
  const uint32_t b1 = (top >> 1) & 1, b2 = top & 1;
  DistanceBit(ops, first[a - 1], b1);
  DistanceBit(ops, second[stride * b1 + a - 1], b2);
  if (a >= 3) Raw(ops, a - 2, uint32_t(v & ((uint64_t(1) << (a - 2)) - 1)));
}

void EmitLowPart(std::vector<RansOp>& ops, Models& m, uint64_t d) {
  // For example, d = 70 gives d - 1 = 1000101b, h = 2, bit = 1 and s = 2. Both models are chosen
  // by whether any high part exists.
  const uint64_t h = (d - 1) >> 5;
  const uint32_t s = uint32_t((d - 1) >> 1) & 15, bit = uint32_t(d - 1) & 1;
  DistanceBit(ops, m.low_bit[h != 0], bit);
  Sym(ops, m.low_sym[h != 0][bit], s);
}

void EmitShortDistance(std::vector<RansOp>& ops, Models& m, uint32_t l, uint64_t d) {
  Require(d >= 1, "distance 0");
  const uint64_t h = (d - 1) >> 5;
  const uint32_t a = BitWidth(h + 1) - 1;
  // a ≤ 15 means h ≤ 65534, that is, d ≤ 32 * 65534 + 32, which is kShortDistanceMax.
  Require(a <= 15, "distance too far for a short new match");
  Sym(ops, m.short_high[l], a);
  EmitHighBits(ops, h, m.short_first[l], m.short_second[l], 16);
  EmitLowPart(ops, m, d);
}

void EmitLongDistance(std::vector<RansOp>& ops, Models& m, uint64_t d) {
  Require(d >= 1, "distance 0");
  const uint64_t h = (d - 1) >> 5;
  const uint32_t a = BitWidth(h + 1) - 1;
  Require(a <= 30, "distance too far");
  if (a >= 15) {
    Sym(ops, m.long_high[0], 15);
    Sym(ops, m.long_high[1], a - 15);
  } else {
    Sym(ops, m.long_high[0], a);
  }
  EmitHighBits(ops, h, m.long_first, m.long_second, 31);
  EmitLowPart(ops, m, d);
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void PutInitialState(Bytes& out, uint64_t x) {
  uint64_t u = x >> 4;
  uint32_t count = 0;
  for (uint64_t t = u; t; t >>= 8) ++count;
  out.push_back(uint8_t(count << 4 | (x & 15)));
  // For example, x = 0x123 gives u = 0x12 and the bytes 0x13 0x12, while x = 5 gives the single
  // byte 0x05.
  for (uint32_t i = count; i-- > 0;) out.push_back(uint8_t(u >> (8 * i)));
}

// Encodes the operations backwards. Operation i belongs to state i mod 2
// (state 0 is the decoder's first current state); the decoder's final states
// are the encoder's starting states, chosen so that their low 32 bits are
// the tail.
Bytes EncodeOps(const std::vector<RansOp>& ops, const std::array<uint8_t, 8>& tail) {
  uint64_t x[2];
  const size_t m = ops.size();
  // After the last operation the decoder's current state is state m & 1, so that state carries
  // tail bytes 0-3. The added 2^32 puts each start state at 2^32 or above.
  x[m & 1] = (uint64_t(1) << 32) | Le32(tail.data());
  x[(m + 1) & 1] = (uint64_t(1) << 32) | Le32(tail.data() + 4);
  std::vector<uint32_t> words;
  for (size_t i = m; i-- > 0;) {
    const RansOp& op = ops[i];
    uint64_t& s = x[i & 1];
    // Keep the decoder's state within [2^31, 2^63) after its one
    // renormalisation step.
    if (s >= uint64_t(op.freq) << (63 - op.bits)) {
      words.push_back(uint32_t(s));
      s >>= 32;
    }
    // For example, with freq 2048, bits 15 and start 4096, a state of 10000 becomes (4 << 15) +
    // 1808 + 4096 = 136976.
    s = ((s / op.freq) << op.bits) + s % op.freq + op.start;
  }
  Bytes payload;
  PutInitialState(payload, x[0]);
  PutInitialState(payload, x[1]);
  // Words are written last-spilled first, so a forward reader meets them in the order it needs
  // them; each word is little-endian.
  for (size_t i = words.size(); i-- > 0;)
    for (int b = 0; b < 4; ++b) payload.push_back(uint8_t(words[i] >> (8 * b)));
  return payload;
}

struct LengthRange {
  uint32_t lo, hi;
};
constexpr uint32_t kNoLimit = UINT32_MAX;

LengthRange RangeOfType(uint32_t t) {
  if (t == 0) return {1, 1};
  if (t == 1) return {3, 4};
  if (t == 2) return {5, 12};
  if (t == 3) return {13, kNoLimit};
  if (t >= 12) return {2, 2};
  // Types 4-11 alternate between the short form (even, lengths 3-10) and the long form (odd, 11
  // and up).
  return t & 1 ? LengthRange{11, kNoLimit} : LengthRange{3, 10};
}

// This is the largest distance whose high-part symbol fits the 15 allowed for a short new match.
constexpr uint64_t kShortDistanceMax = 32 * uint64_t(65534) + 32;

}  // namespace

size_t NibbleLzOp::OutputLength() const {
  if (kind != kMatch) return 1;
  LengthRange r = RangeOfType(type);
  // For types with a single length (0 and 12-15), the length field is ignored.
  return r.lo == r.hi ? r.lo : length;
}

struct NibbleLzWriter::State {
  Models m;
  Bytes out;
};

NibbleLzWriter::NibbleLzWriter() : s_(new State) { s_->m.Reset(); }
NibbleLzWriter::~NibbleLzWriter() = default;
NibbleLzWriter::NibbleLzWriter(NibbleLzWriter&&) noexcept = default;
NibbleLzWriter& NibbleLzWriter::operator=(NibbleLzWriter&&) noexcept = default;

void NibbleLzWriter::ResetModels() { s_->m.Reset(); }
void NibbleLzWriter::Produced(const Bytes& bytes) { s_->out.insert(s_->out.end(), bytes.begin(), bytes.end()); }
const Bytes& NibbleLzWriter::output() const { return s_->out; }
std::array<uint32_t, 4> NibbleLzWriter::recent() const {
  return {s_->m.recent[0], s_->m.recent[1], s_->m.recent[2], s_->m.recent[3]};
}

Bytes NibbleLzWriter::Quantum(const std::vector<NibbleLzOp>& ops, const std::array<uint8_t, 8>& tail,
                              size_t max_payload) {
  // These are restored if the payload turns out too large.
  const Models saved = s_->m;
  const size_t saved_size = s_->out.size();
  Models& m = s_->m;
  Bytes& out = s_->out;
  // A distance beyond the output so far reads as 0, for tests that encode invalid distances.
  auto byte_back = [&out](uint64_t d) { return d <= out.size() ? out[out.size() - d] : uint8_t(0); };

  AdjustAtQuantumStart(m.recent);
  std::vector<RansOp> r;
  // Each quantum begins in state 5.
  uint32_t st = 5;
  size_t i = 0;
  if (out.empty()) {
    // At position 0 the first decision is a raw bit rather than an is_match bit. A literal there
    // uses match byte 0.
    Require(!ops.empty() && ops[0].kind != NibbleLzOp::kMatch, "position 0 starts with a literal or FirstZero");
    if (ops[0].kind == NibbleLzOp::kFirstZero) {
      Raw(r, 1, 1);
      out.push_back(0);
    } else {
      Raw(r, 1, 0);
      EmitLiteral(r, m.literal[0], 0, ops[0].byte);
      out.push_back(ops[0].byte);
    }
    i = 1;
  }
  for (; i < ops.size(); ++i) {
    const NibbleLzOp& op = ops[i];
    const size_t pos = out.size();
    // For example, position 10 in state 5 gives context 2 + 40 = 42.
    const uint32_t ctx = uint32_t(pos & 7) + 8 * st;
    Require(op.kind != NibbleLzOp::kFirstZero, "FirstZero only at position 0");
    if (op.kind == NibbleLzOp::kLiteral) {
      IsMatchBit(r, m.is_match[ctx], 0);
      EmitLiteral(r, m.literal[pos & 3], byte_back(m.recent[0]), op.byte);
      out.push_back(op.byte);
      st = kLiteralNext[st];
      continue;
    }
    const uint32_t t = op.type;
    Require(t < 16, "match type out of range");
    const LengthRange range = RangeOfType(t);
    const uint32_t len = op.OutputLength();
    Require(len >= range.lo && len <= range.hi, "length out of range for the match type");
    IsMatchBit(r, m.is_match[ctx], 1);
    Sym(r, m.match_type[ctx], t);
    if (t == 0) {
      st = st < 7 ? 9 : 11;
    } else if (t >= 4) {
      // For example, t = 9 gives k = 2 with a long length, and t = 14 gives k = 2 with length 2.
      const uint32_t k = t >= 12 ? t - 12 : (t - 4) >> 1;
      // The move comes before the copy at the end of the loop, so recent[0] holds this match's
      // distance there.
      MoveToFront(m.recent, k);
      if (t < 12 && (t & 1)) EmitLength(r, m.long_recent_length, len - 11, pos);
      if (t < 12 && !(t & 1)) Sym(r, m.short_recent_length[k][pos & 3], len - 3);
      st = st < 7 ? 8 : 11;
    } else {
      if (t == 1) {
        // Length 3 or 4 is coded as one bit. The same bit then picks the short distance model set.
        SelectBit(r, m.length_select[4 * st + (pos & 3)], len - 3);
        EmitShortDistance(r, m, len - 3, op.distance);
      } else {
        if (t == 2)
          Sym(r, m.medium_length, len - 5);
        else
          EmitLength(r, m.long_length, len - 13, pos);
        EmitLongDistance(r, m, op.distance);
      }
      // The distance is pushed after it is coded, so the copy below uses it.
      PushRecent(m.recent, op.distance);
      st = st < 7 ? 7 : 10;
    }
    // The copy goes byte by byte, so a distance shorter than the length repeats bytes. For
    // example, distance 1 with length 4 copies one byte four times.
    for (uint32_t j = 0; j < len; ++j) out.push_back(byte_back(m.recent[0]));
  }
  // The tail is not coded as operations; the final states carry it.
  out.insert(out.end(), tail.begin(), tail.end());

  Bytes payload = EncodeOps(r, tail);
  if (payload.size() >= max_payload) {
    s_->m = saved;
    out.resize(saved_size);
    return {};
  }
  return payload;
}

std::vector<NibbleLzOp> RandomNibbleLzOps(size_t pos, size_t n, uint32_t seed) {
  RandomOpSource r(seed);
  auto literal = [&r] { return NibbleLzOp::Literal(r.TextByte()); };

  std::vector<NibbleLzOp> ops;
  const size_t end = pos + n;
  if (pos == 0 && n > 0) {
    // About a quarter of streams start with FirstZero.
    ops.push_back(r.Next() % 4 == 0 ? NibbleLzOp::FirstZero() : literal());
    ++pos;
  }
  while (pos < end) {
    const size_t room = end - pos;
    // Picks 0-7 give a literal, about a third of the time; picks 8-23 give each of the 16 match
    // types.
    const uint32_t pick = r.Next() % 24;
    if (pick < 8) {
      ops.push_back(literal());
      ++pos;
      continue;
    }
    const uint8_t t = uint8_t(pick - 8);
    const LengthRange range = RangeOfType(t);
    // When the type cannot fit in the room left, the choice is drawn again.
    if (room < range.lo) continue;
    // Open-ended forms: mostly within 64 of their shortest, sometimes up
    // to the whole room.
    const uint64_t hi = range.hi != kNoLimit ? range.hi : r.Next() % 8 ? range.lo + 64 : room;
    const uint32_t len = uint32_t(range.hi == kNoLimit ? r.Spread(range.lo, std::min<uint64_t>(hi, room))
                                                       : r.Uniform(range.lo, std::min<uint64_t>(hi, room)));
    uint32_t dist = 0;
    // Only types 1-3 carry a distance. It is at most pos, and type 1's is also capped at
    // kShortDistanceMax.
    if (t >= 1 && t <= 3) dist = uint32_t(r.Spread(1, t == 1 ? std::min<uint64_t>(pos, kShortDistanceMax) : pos));
    ops.push_back(NibbleLzOp::Match(t, len, dist));
    pos += len;
  }
  return ops;
}

Bytes NibbleLzStream(const Bytes& data) {
  NibbleLzWriter w;
  GreedyMatcher finder(data);
  StreamBuilder sb;
  for (size_t pos = 0; pos < data.size(); pos += 0x4000) {
    const size_t n = std::min<size_t>(0x4000, data.size() - pos);
    // A block header opens every 16th quantum; the first one requests a restart.
    if (pos % 0x40000 == 0) sb.Block(kNibbleLz, false, pos == 0);
    const Bytes quantum(data.begin() + pos, data.begin() + pos + n);
    Bytes payload;
    // The 8 tail bytes need no decisions; at position 0 the first literal needs one more byte.
    if (n >= (pos == 0 ? 9u : 8u)) {
      // Greedy parse: the best recent distance, else the longest match, else
      // a one-byte match or a literal.
      std::array<uint32_t, 4> recent = w.recent();
      // This local copy is updated as the writer will update its own, so recent-match lengths are
      // measured at the right distances.
      AdjustAtQuantumStart(recent.data());
      std::vector<NibbleLzOp> ops;
      size_t i = pos;
      const size_t end = pos + n - 8;
      if (i == 0) ops.push_back(NibbleLzOp::Literal(data[i++]));
      while (i < end) {
        finder.InsertUpTo(i);
        const size_t room = end - i;
        size_t rep_len = 0;
        uint32_t rep_k = 0;
        for (uint32_t k = 0; k < 4; ++k) {
          size_t l = finder.MatchLength(i, recent[k], room);
          if (l > rep_len) rep_len = l, rep_k = k;
        }
        GreedyMatcher::Match best = finder.Longest(i, room);
        NibbleLzOp op;
        // A recent match wins when it is at most one byte shorter than the longest match.
        if (rep_len >= 2 && rep_len + 1 >= best.length) {
          uint32_t len = uint32_t(rep_len);
          // For example, length 2 at k = 1 becomes type 13, length 7 becomes type 6, and length 20
          // becomes type 7.
          op = NibbleLzOp::Match(uint8_t(len == 2 ? 12 + rep_k : len <= 10 ? 4 + 2 * rep_k : 5 + 2 * rep_k), len);
          MoveToFront(recent.data(), rep_k);
        } else if (best.length >= 5 || (best.length >= 3 && best.distance <= kShortDistanceMax)) {
          uint32_t len = uint32_t(best.length);
          op = NibbleLzOp::Match(uint8_t(len <= 4 ? 1 : len <= 12 ? 2 : 3), len, uint32_t(best.distance));
          PushRecent(recent.data(), uint32_t(best.distance));
        } else if (recent[0] <= i && data[i] == data[i - recent[0]]) {
          op = NibbleLzOp::Match(0);
        } else {
          op = NibbleLzOp::Literal(data[i]);
        }
        ops.push_back(op);
        i += op.OutputLength();
      }
      std::array<uint8_t, 8> tail;
      std::copy(data.begin() + pos + n - 8, data.begin() + pos + n, tail.begin());
      // Passing n as max_payload keeps the quantum coded only when it is smaller than its raw
      // bytes.
      payload = w.Quantum(ops, tail, n);
    }
    if (payload.empty()) {
      sb.ShortStored(quantum);
      // The stored bytes extend the writer's history, while Quantum has already restored its
      // models.
      w.Produced(quantum);
    } else {
      sb.ShortQuantum(payload);
    }
  }
  return sb.bytes();
}

}  // namespace tess_test
